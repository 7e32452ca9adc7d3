#pragma once

#include "CFakeStore.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

// Sets the service up for one test: a fake store behind the centre (and any named clients),
// the signed-in user and his rights. Undoes it on destruction.
class CTestEnvironment
{
public:
    CTestEnvironment();
    ~CTestEnvironment();

    // The store behind the centre.
    CFakeStore& centre() { return *m_pCentre; }
    // Adds a named client with its own fake store.
    CFakeStore& addClient(const std::string& name);

    void setUser(int id, const std::string& name);
    void setRights(const std::set<int>& rights);

    // Waits until every service call has completed on its worker, then runs the GUI thread's
    // queued slots, repeatedly, until nothing is left in flight.
    static void settle();

    // Once per test binary: registers the record vector, and makes "Cannot queue arguments" fatal.
    static void initProcess();

private:
    boost::shared_ptr<CFakeStore> m_pCentre;
    std::vector<std::string> m_vecClients;
};
