/*
 * Names poll methods and reduces a connection poll to its remote endpoint texts, in poll order
 * with repeats kept.
 */
#include "os/IProcessNetwork.h"

namespace os {

const char* pollMethodName(PollMethod method)
{
    switch (method) {
    case PollMethod::FastPoll:
        return "fast poll";
    case PollMethod::Dump:
        return "dump";
    case PollMethod::Auto:
        break;
    }
    return "auto";
}

bool IProcessNetwork::remoteEndpoints(unsigned long pid, std::vector<std::string>& endpoints)
{
    // Cleared before the poll, so a failed read leaves no endpoints from an earlier call.
    endpoints.clear();
    std::vector<Connection> found;
    std::string error;
    PollMethod used = PollMethod::Auto;
    if (connections(pid, found, error, used) != ReadStatus::Ok)
        return false;
    endpoints.reserve(found.size());
    for (Connection& c : found)
        endpoints.push_back(std::move(c.endpoint));
    return true;
}

} // namespace os
