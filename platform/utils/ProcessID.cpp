/*
 * Asks a freshly made IProcessNetwork for the process on each call.
 */
#include "utils/ProcessID.h"

#include "os/IProcessNetwork.h"

namespace utils {

long getProcessID(const std::string& name)
{
    return os::IProcessNetwork::create()->findProcess(name);
}

} // namespace utils
