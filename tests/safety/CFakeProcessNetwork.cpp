/*
 * Plays the operating system to a monitor under test: the test writes processes, connections and
 * TCP events from its own thread, and the monitor reads them back through the os interfaces. Each
 * object guards its data with one mutex, so a change lands between two reads and not in the middle
 * of one. Processes stay until they are removed, and reading them changes nothing. Events are
 * handed over once, since a read empties the queue.
 */
#include "CFakeProcessNetwork.h"

#include <algorithm>

void CFakeProcessNetwork::set(unsigned long pid, const Process& process)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_processes) {
        if (p.first == pid) {
            // Replaced in place, so the process keeps its position and findProcess still picks the
            // same one among equal names.
            p.second = process;
            return;
        }
    }
    m_processes.emplace_back(pid, process);
}

void CFakeProcessNetwork::remove(unsigned long pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_processes.erase(std::remove_if(m_processes.begin(), m_processes.end(),
                                     [pid](const std::pair<unsigned long, Process>& p) { return p.first == pid; }),
                      m_processes.end());
}

void CFakeProcessNetwork::connect(unsigned long pid, const std::string& endpoint, bool inbound, unsigned localPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_processes) {
        // A pid that was not set before matches nothing, and the connection is dropped without a
        // word.
        if (p.first == pid) {
            os::Connection c;
            c.pid = pid;
            c.endpoint = endpoint;
            c.inbound = inbound;
            c.localPort = localPort;
            p.second.connections.push_back(c);
        }
    }
}

long CFakeProcessNetwork::findProcess(const std::string& name)
{
    // Takes no lock itself: findProcesses locks m_mutex, and a std::mutex must not be locked twice
    // by one thread.
    const std::vector<unsigned long> all = findProcesses(name);
    return all.empty() ? -1 : long(all.front());
}

std::vector<unsigned long> CFakeProcessNetwork::findProcesses(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<unsigned long> out;
    for (const auto& p : m_processes)
        if (p.second.name == name)
            out.push_back(p.first);
    return out;
}

os::ReadStatus CFakeProcessNetwork::connections(unsigned long pid, std::vector<os::Connection>& out,
                                                std::string& error, os::PollMethod& used)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out.clear();
    used = pollMethod() == os::PollMethod::Dump ? os::PollMethod::Dump : os::PollMethod::FastPoll;
    for (const auto& p : m_processes) {
        if (p.first != pid)
            continue;
        if (p.second.status != os::ReadStatus::Ok) {
            // The list was cleared above, so a failed read leaves no connections behind.
            error = p.second.error;
            return p.second.status;
        }
        out = p.second.connections;
        return os::ReadStatus::Ok;
    }
    error = "no such process";
    return os::ReadStatus::Gone;
}

std::string CFakeProcessNetwork::executablePath(unsigned long pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& p : m_processes)
        if (p.first == pid)
            return p.second.path;
    return std::string();
}

void CFakeTcpEvents::push(const Event& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
}

void CFakeTcpEvents::loseEvents(unsigned long count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLost += count;
}

void CFakeTcpEvents::fail(const std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFailed = true;
    m_strError = error;
}

bool CFakeTcpEvents::open(std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    error = m_strError;
    return m_bOpens;
}

bool CFakeTcpEvents::read(std::vector<Event>& events, unsigned long& lost, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appends, so events the caller already holds stay in front.
    events.insert(events.end(), m_events.begin(), m_events.end());
    m_events.clear();
    lost = m_nLost;
    m_nLost = 0;
    error = m_strError;
    // Once fail was called this stays false, yet events queued before it are still delivered.
    return !m_bFailed;
}
