// The document tests' fixture, built into this test program too.
#include "../document/EditFixture.cpp"
