#pragma once

#include "os/IProcessNetwork.h"

namespace os {

// Toolhelp snapshots for the process, the IP helper's owner tables for its connections.
class CWindowsProcessNetwork : public IProcessNetwork
{
public:
    long findProcess(const std::string& name) override;
    bool remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints) override;
};

} // namespace os
