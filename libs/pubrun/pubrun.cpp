// The publishing run-time module. The editor only loads it and frees it again, so
// that a missing module is reported at start-up; it exports nothing the editor calls.
namespace {
[[maybe_unused]] constexpr int kModuleRevision = 1;
}
