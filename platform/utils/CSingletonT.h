#pragma once

namespace utils {

// Process-wide instance, created on first use (thread-safe since C++11).
template <class T>
class CSingletonT
{
public:
    static T* instance()
    {
        static T s_instance;
        return &s_instance;
    }

private:
    CSingletonT() = delete;
};

} // namespace utils
