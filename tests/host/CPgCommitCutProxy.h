#pragma once

#include <atomic>
#include <thread>
#include <vector>

// A relay on 127.0.0.1 between clients and a PostgreSQL server on the same machine that, once
// armed, lets one COMMIT through, waits until the server has answered that it committed, and
// then drops the connection before the answer reaches the client: a commit whose outcome the
// client cannot know. It relays on a thread of its own, which ends with the object (or after
// two minutes at the latest).
class CPgCommitCutProxy
{
public:
    explicit CPgCommitCutProxy(int serverPort);
    ~CPgCommitCutProxy();

    CPgCommitCutProxy(const CPgCommitCutProxy&) = delete;
    CPgCommitCutProxy& operator=(const CPgCommitCutProxy&) = delete;

    // Listens on a free port; false when it cannot.
    bool start();
    int port() const { return m_nPort; }

    // The next COMMIT any client sends is committed by the server and its answer lost.
    void cutNextCommit() { m_bArmed = true; }
    // How many commits were cut so far.
    int cuts() const { return m_nCuts; }

private:
    struct Pair
    {
        int client = -1;
        int server = -1;
        bool cutting = false; // COMMIT sent on, the server's answer awaited
    };

    void run();
    bool accept();
    // Moves what is waiting from one side to the other; false when the pair is done.
    bool relay(Pair& pair, bool fromClient);
    static void closePair(Pair& pair);

    int m_nServerPort;
    int m_nPort = 0;
    int m_nListen = -1;
    int m_wake[2] = {-1, -1};
    std::vector<Pair> m_pairs;
    std::atomic<bool> m_bArmed{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nCuts{0};
    std::thread m_thread;
};
