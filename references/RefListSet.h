#pragma once
// The reference lists of the program and their background loaders. Each list file is
// read on a worker thread of its own; the worker hands the finished list back through
// its job, and the user-interface thread moves it into the set the first time someone
// asks for that path. The set is touched only by the user-interface thread.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "references/KvRef.h"

class TextLibrary;

// One loader job. The worker reads only path, kind, text and the hook, then stores the
// result and sets done last (release); the owner reads the result only after it has
// seen done set (acquire).
class threadObj {
public:
    threadObj(std::string_view path, int kind, TextLibrary* text);
    // Joins the worker: a job is destroyed only once it is done, so this does not block
    // for long.
    virtual ~threadObj();
    threadObj(const threadObj&) = delete;
    threadObj& operator=(const threadObj&) = delete;

    bool IsDone() const { return done.load(std::memory_order_acquire); }

    int failed = 0;
    std::atomic<bool> done{false};
    int kind = 0;
    std::string path;      // as given, to open the file with
    std::string pathKey;   // lower case, to compare with
    TextLibrary* text = nullptr;
    std::unique_ptr<KvRef> result;
    std::thread thread;
    // Called on the worker before the list is read (tests hold a loader there).
    std::function<void(const threadObj&)> loaderHook;
};

// The worker's function: builds the list, stores it and sets the done flag, whatever
// happens on the way. Returns 0.
int ReferenceListLoaderProc(threadObj* job);

class RefListSet {
public:
    static constexpr int kMaxLoaded = 50;
    static constexpr int kMaxPending = 50;

    RefListSet() = default;
    // Waits for every loader still running.
    ~RefListSet();
    RefListSet(const RefListSet&) = delete;
    RefListSet& operator=(const RefListSet&) = delete;

    // Index of the list in the set, collecting a finished (or, with wait, a running)
    // loader of the path; -1 when there is none.
    int FindList(std::string_view path, int* kind, bool wait);
    // The set's list, else the list of an open document with that path, else null.
    KvRef* GetList(std::string_view path, int* kind, bool wait);
    int FindPendingLoader(std::string_view path, int* kind) const;
    // Waits for the job in the slot, frees the slot and hands back its list (may be null).
    std::unique_ptr<KvRef> WaitForLoader(int slot);
    // The list when it was there already or was waited for; else null (a loader may have
    // been started).
    KvRef* LoadList(std::string_view path, int kind, bool wait, bool force);
    // Reads the list again in place; a list that cannot be read any more leaves the set.
    KvRef* ReloadList(std::string_view path);
    // Deletes every list after waiting for every pending loader.
    void Clear();

    int Count() const { return m_count; }
    KvRef* List(int index) const;
    bool HasPending(int slot) const;

    // The text library the loaders read with; when unset, the installed one is taken at
    // the time a loader starts (on this thread).
    TextLibrary* text = nullptr;
    // Runs the master-list update before the master list is loaded while checking for
    // updates is on; empty: no update.
    std::function<void(const std::string& path)> updateMasterList;
    // The reference list of an open document with that path (built when build is set);
    // empty: no documents.
    std::function<KvRef*(std::string_view path, bool build)> openDocumentList;
    // Handed to every job that starts afterwards.
    std::function<void(const threadObj&)> loaderHook;
    // Starts a job's worker; empty: a std::thread running ReferenceListLoaderProc. A
    // start that throws leaves the job done with no list.
    std::function<std::thread(threadObj&)> startThread;

private:
    std::unique_ptr<KvRef> LoadNow(std::string_view path, int kind);
    std::unique_ptr<threadObj> MakeJob(std::string_view path, int kind);
    void Start(threadObj& job);
    static std::unique_ptr<KvRef> Collect(std::unique_ptr<threadObj> job);
    bool IsMasterListPath(std::string_view path) const;

    std::array<std::unique_ptr<KvRef>, kMaxLoaded> m_loaded;
    std::array<std::unique_ptr<threadObj>, kMaxPending> m_pending;
    int m_count = 0;
};
