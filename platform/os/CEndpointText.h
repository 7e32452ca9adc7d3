#pragma once

#include <cstdint>
#include <string>

namespace os {

// How the monitor writes a remote endpoint.
class CEndpointText
{
public:
    // Address bytes in network order, port in host order.
    static std::string ipv4(const unsigned char addr[4], unsigned port);
    // An IPv4-mapped address is written as the IPv4 endpoint.
    static std::string ipv6(const unsigned char addr[16], unsigned port);
};

} // namespace os
