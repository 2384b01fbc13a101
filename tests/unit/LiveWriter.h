#pragma once
// A child process in the middle of replacing a file: its temporary file is written and
// locked, and it waits to be killed. Kill() ends it as kill -9 does, so its temporary
// file stays behind with its lock gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/AtomicFile.h"

class LiveWriter {
public:
    explicit LiveWriter(const std::string& path) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            kv::PendingReplacement pending;
            const char ok = pending.Prepare(path, "being written").ok ? 'y' : 'n';
            if (::write(fds[1], &ok, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char answer = 0;
        m_ready = m_pid > 0 && ::read(fds[0], &answer, 1) == 1 && answer == 'y';
        ::close(fds[0]);
    }
    ~LiveWriter() { Kill(); }
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;

    bool Ready() const { return m_ready; }
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};
