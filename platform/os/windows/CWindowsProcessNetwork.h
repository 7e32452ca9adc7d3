#pragma once

#include "os/IProcessNetwork.h"

#include <vector>

namespace os {

// Toolhelp snapshots for the processes, the IP helper's owner tables for their connections.
// One poll at a time per object: the table buffers are kept between polls.
class CWindowsProcessNetwork : public IProcessNetwork
{
public:
    long findProcess(const std::string& name) override;
    std::vector<unsigned long> findProcesses(const std::string& name) override;
    ReadStatus connections(unsigned long pid, std::vector<Connection>& connections, std::string& error,
                           PollMethod& used) override;
    std::string executablePath(unsigned long pid) override;

    // The connections of `pid` among the rows of two owner tables as GetExtendedTcpTable writes
    // them with TCP_TABLE_OWNER_PID_ALL (a MIB_TCPTABLE_OWNER_PID and a MIB_TCP6TABLE_OWNER_PID).
    // A connection on a port one of the process's own listeners holds is inbound.
    static void tableConnections(unsigned long pid, const void* v4Table, const void* v6Table,
                                 std::vector<Connection>& connections);

private:
    // Grow only, so a steady machine costs one table call per family and poll.
    std::vector<unsigned char> m_v4Table;
    std::vector<unsigned char> m_v6Table;
};

} // namespace os
