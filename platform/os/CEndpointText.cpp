/*
 * Formats address bytes and a port as text, with IPv6 in brackets. The IPv6 path hands mapped
 * addresses to ipv4, so one peer reads the same from either socket family.
 */
#include "os/CEndpointText.h"

#include <cstdio>
#include <cstring>

namespace os {

std::string CEndpointText::ipv4(const unsigned char addr[4], unsigned port)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", addr[0], addr[1], addr[2], addr[3], port & 0xffffu);
    return buf;
}

std::string CEndpointText::ipv6(const unsigned char addr[16], unsigned port)
{
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(addr, mapped, sizeof mapped) == 0)
        return ipv4(addr + 12, port);

    // Shortest form: the longest run of two or more zero groups becomes "::", hex in lower case.
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (unsigned(addr[2 * i]) << 8) | addr[2 * i + 1];
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        // The strict comparison keeps the first of equally long runs; a single zero group stays
        // "0".
        if (j - i > bestLen && j - i >= 2) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    std::string out = "[";
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += "::";
            // The loop's own ++i takes the last step past the run. Groups 2001, db8, five zeros
            // and 1 with port 443 give "[2001:db8::1]:443".
            i += bestLen - 1;
            continue;
        }
        if (!out.empty() && out.back() != '[' && out.back() != ':')
            out += ':';
        std::snprintf(buf, sizeof buf, "%x", groups[i]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "%u", port & 0xffffu);
    out += "]:";
    out += buf;
    return out;
}

} // namespace os
