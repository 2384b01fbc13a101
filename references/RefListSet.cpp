/*
 * Loads reference lists on worker threads and keeps them in a fixed array whose first m_count
 * slots are filled without gaps. A load passes through MakeJob, which checks the file and prepares
 * the job, then Start, which runs the worker, then Collect, which waits for the done flag and
 * takes the list. Background loads rest in m_pending between the last two steps until FindList
 * asks for their path; waiting loads go through LoadNow in one go. Apart from the job's done flag
 * nothing here is locked, so the set's methods must all be called from one thread.
 */
#include "references/RefListSet.h"

#include <chrono>
#include <new>
#include <sys/stat.h>
#include <system_error>

#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/SettingsLibrary.h"
#include "shell/StringHelpers.h"
#include "shell/TextLibrary.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(30);

// True for anything stat can reach, a directory included. The view is copied because stat needs a
// terminated string.
bool FileExists(std::string_view path) {
    struct stat st {};
    return ::stat(std::string(path).c_str(), &st) == 0;
}

// Master lists and ".ref" files are large: room for many organisations up front.
int OrganisationReserve(const threadObj& job) {
    if (job.kind == 1) return 300;
    std::string_view key = job.pathKey;
    // Trailing blanks would hide the extension: "/a/list.ref \r" is cut to "/a/list.ref" and gets
    // 300. The key is already lower case, so "LIST.REF" matches too.
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r' || key.back() == '\n'))
        key.remove_suffix(1);
    return key.ends_with(".ref") ? 300 : 20;
}

} // namespace

// ---- threadObj ----

threadObj::threadObj(std::string_view path, int kind, TextLibrary* text)
    : kind(kind), path(path), pathKey(path), text(text) {
    StrLower(pathKey);
}

threadObj::~threadObj() {
    // A job whose worker never started has no joinable thread, and calling join on it would throw.
    if (thread.joinable()) thread.join();
}

int ReferenceListLoaderProc(threadObj* job) {
    if (!job) return 0;
    std::unique_ptr<KvRef> list;
    try {
        // The hook runs inside the try, so one that throws ends like a failed read: done is set
        // and the result is null.
        if (job->loaderHook) job->loaderHook(*job);
        list = std::make_unique<KvRef>(job->path, OrganisationReserve(*job), true, job->kind, job->text);
    } catch (...) {
        // Out of memory or anything else: no list, but the owner must still see the job done.
        list.reset();
    }
    job->result = std::move(list);
    // This must come after the result is stored: the release pairs with the acquire in IsDone, so
    // an owner that sees done also sees the finished list.
    job->done.store(true, std::memory_order_release);
    // The job may be destroyed from here on; it is not touched again.
    return 0;
}

// ---- RefListSet ----

RefListSet::~RefListSet() { Clear(); }

KvRef* RefListSet::List(int index) const {
    return (index >= 0 && index < m_count) ? m_loaded[static_cast<std::size_t>(index)].get() : nullptr;
}

bool RefListSet::HasPending(int slot) const {
    return slot >= 0 && slot < kMaxPending && m_pending[static_cast<std::size_t>(slot)] != nullptr;
}

// Loaded lists are searched before pending jobs, and kind is written only when an index is
// returned.
int RefListSet::FindList(std::string_view path, int* kind, bool wait) {
    for (int i = 0; i < m_count; ++i) {
        const KvRef& list = *m_loaded[static_cast<std::size_t>(i)];
        if (EqualsNoCase(list.PathKey(), path)) {
            if (kind) *kind = list.Kind();
            return i;
        }
    }
    // Checked before collecting: WaitForLoader empties the slot, and with no room in the set the
    // list would be lost. The job stays pending instead.
    if (m_count >= kMaxLoaded) return -1;
    int slot = FindPendingLoader(path, nullptr);
    if (slot < 0) return -1;
    if (!wait && !m_pending[static_cast<std::size_t>(slot)]->IsDone()) return -1;
    std::unique_ptr<KvRef> list = WaitForLoader(slot);
    // The pending slot is already free here, so a failed load is reported once and a later
    // LoadList can start afresh.
    if (!list) return -1;
    if (kind) *kind = list->Kind();
    m_loaded[static_cast<std::size_t>(m_count)] = std::move(list);
    // The old count is the new list's index: with 3 lists loaded it goes into slot 3, 3 is
    // returned and the count becomes 4.
    return m_count++;
}

KvRef* RefListSet::GetList(std::string_view path, int* kind, bool wait) {
    int index = FindList(path, kind, wait);
    if (index >= 0) return m_loaded[static_cast<std::size_t>(index)].get();
    if (openDocumentList) {
        if (KvRef* list = openDocumentList(path, wait)) {
            if (kind) *kind = 0;
            return list;
        }
    }
    return nullptr;
}

int RefListSet::FindPendingLoader(std::string_view path, int* kind) const {
    for (int i = 0; i < kMaxPending; ++i) {
        const threadObj* job = m_pending[static_cast<std::size_t>(i)].get();
        if (job && EqualsNoCase(job->pathKey, path)) {
            if (kind) *kind = job->kind;
            return i;
        }
    }
    return -1;
}

std::unique_ptr<KvRef> RefListSet::WaitForLoader(int slot) {
    if (!HasPending(slot)) return nullptr;
    return Collect(std::move(m_pending[static_cast<std::size_t>(slot)]));
}

std::unique_ptr<KvRef> RefListSet::Collect(std::unique_ptr<threadObj> job) {
    if (!job) return nullptr;
    while (!job->IsDone()) std::this_thread::sleep_for(kPollInterval);
    // The list has to be moved out before the job is destroyed, since the job owns it.
    std::unique_ptr<KvRef> list = std::move(job->result);
    job.reset();   // joins the worker, which has finished with the job
    return list;
}

void RefListSet::Start(threadObj& job) {
    try {
        job.thread = startThread ? startThread(job) : std::thread(ReferenceListLoaderProc, &job);
        // A startThread that returns an empty thread is treated like one that throws; otherwise
        // done might never be set and Collect would poll forever.
        if (!job.thread.joinable()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    } catch (...) {
        // No thread: the job is settled at once, with no list, so no wait hangs on it.
        job.result.reset();
        job.done.store(true, std::memory_order_release);
    }
}

// The cheap tests come first, so the settings library is asked only for paths containing
// "/kdax.ref".
bool RefListSet::IsMasterListPath(std::string_view path) const {
    if (!Program().checkForNewKdax) return false;
    if (FindNoCase(path, "/kdax.ref") < 0) return false;
    SettingsLibrary* settings = Services().settings;
    if (!settings) return false;
    std::string kdax;
    if (settings->GetKDAXPath(kdax) < 0) return false;
    return EqualsNoCase(path, kdax);
}

std::unique_ptr<threadObj> RefListSet::MakeJob(std::string_view path, int kind) {
    // The update runs before the existence test, so a master list that it creates is found.
    if (updateMasterList && IsMasterListPath(path)) updateMasterList(std::string(path));
    if (!FileExists(path)) return nullptr;
    std::unique_ptr<threadObj> job;
    try {
        job = std::make_unique<threadObj>(path, kind, text ? text : Services().text);
        job->loaderHook = loaderHook;
        // Every entry point the reader calls is looked up here, before any worker runs.
        if (job->text) job->text->ResolveAll();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (job->failed) return nullptr;
    return job;
}

std::unique_ptr<KvRef> RefListSet::LoadNow(std::string_view path, int kind) {
    std::unique_ptr<threadObj> job = MakeJob(path, kind);
    if (!job) return nullptr;
    Start(*job);
    return Collect(std::move(job));
}

KvRef* RefListSet::LoadList(std::string_view path, int kind, bool wait, bool force) {
    if (path.empty()) return nullptr;
    if (!force) {
        if (KvRef* list = GetList(path, nullptr, wait)) return list;
    }
    if (m_count >= kMaxLoaded) return nullptr;

    if (!wait) {
        std::unique_ptr<threadObj> job = MakeJob(path, kind);
        if (!job) return nullptr;
        for (auto& slot : m_pending) {
            if (!slot) {
                Start(*job);
                // Moving the pointer leaves the job itself where it is, so the address the worker
                // holds stays good.
                slot = std::move(job);
                return nullptr;
            }
        }
        return nullptr;   // no free slot: the load is dropped
    }

    std::unique_ptr<KvRef> list = LoadNow(path, kind);
    if (!list || m_count >= kMaxLoaded) return nullptr;
    KvRef* result = list.get();
    m_loaded[static_cast<std::size_t>(m_count++)] = std::move(list);
    return result;
}

KvRef* RefListSet::ReloadList(std::string_view path) {
    int index = FindList(path, nullptr, true);
    // A path not in the set is loaded as a master list (kind 1); force skips a second lookup.
    if (index < 0) return LoadList(path, 1, true, true);

    auto& slot = m_loaded[static_cast<std::size_t>(index)];
    std::unique_ptr<KvRef> fresh = LoadNow(path, slot->Kind());
    if (fresh) {
        // The old list is deleted here, so pointers to it or its records end, while its index
        // stays the same. It is kept until the new one has been read.
        slot = std::move(fresh);
        return slot.get();
    }
    // The list cannot be read any more: it leaves the set and the later ones move down.
    for (int i = index; i + 1 < m_count; ++i)
        m_loaded[static_cast<std::size_t>(i)] = std::move(m_loaded[static_cast<std::size_t>(i + 1)]);
    // Matters when the removed list is the last: the loop then moves nothing and this deletes it.
    // Otherwise, as with index 1 of 4, lists 2 and 3 move down and slot 3 is already null.
    m_loaded[static_cast<std::size_t>(m_count - 1)].reset();
    --m_count;
    return nullptr;
}

void RefListSet::Clear() {
    for (int i = 0; i < m_count; ++i) m_loaded[static_cast<std::size_t>(i)].reset();
    m_count = 0;
    // Each returned list is dropped at once, which deletes it; empty slots return without waiting.
    for (int slot = 0; slot < kMaxPending; ++slot) WaitForLoader(slot);
}
