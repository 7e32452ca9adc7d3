#pragma once

#include "os/IProcessNetwork.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// An OS layer whose processes and connections the test sets; safe to change while a monitor polls.
class CFakeProcessNetwork : public os::IProcessNetwork
{
public:
    struct Process
    {
        std::string name;
        std::string path;
        os::ReadStatus status = os::ReadStatus::Ok;
        std::string error;
        std::vector<os::Connection> connections;
    };

    // Processes in start order; a pid not here is gone.
    void set(unsigned long pid, const Process& process);
    void remove(unsigned long pid);
    void connect(unsigned long pid, const std::string& endpoint, bool inbound = false, unsigned localPort = 0);

    long findProcess(const std::string& name) override;
    std::vector<unsigned long> findProcesses(const std::string& name) override;
    os::ReadStatus connections(unsigned long pid, std::vector<os::Connection>& out, std::string& error,
                               os::PollMethod& used) override;
    std::string executablePath(unsigned long pid) override;

private:
    std::mutex m_mutex;
    std::vector<std::pair<unsigned long, Process>> m_processes;
};

// An event source fed by the test.
class CFakeTcpEvents : public os::ITcpEventSource
{
public:
    explicit CFakeTcpEvents(bool opens = true, std::string error = std::string())
        : m_bOpens(opens), m_strError(std::move(error)) {}

    void push(const Event& event);
    void loseEvents(unsigned long count);
    void fail(const std::string& error);

    bool open(std::string& error) override;
    bool read(std::vector<Event>& events, unsigned long& lost, std::string& error) override;

private:
    std::mutex m_mutex;
    bool m_bOpens;
    std::string m_strError;
    bool m_bFailed = false;
    unsigned long m_nLost = 0;
    std::vector<Event> m_events;
};
