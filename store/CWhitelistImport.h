#pragma once

#include "CImportPlan.h"
#include "CWhitelistFile.h"
#include "utils/RKError.h"

#include <functional>
#include <string>
#include <vector>

class CSqlStore;
class CStoreSql;

// Export and import of both whitelists on a store. A dry run works out what an import would
// add, change and (replacing) remove, and what the store would refuse, with its reason; the
// apply works it out again inside one write transaction and performs all of it or nothing, with
// the rights checks, operations and trail entries of the panels' own requests. An apply made
// against other revisions than its dry run saw is refused.
class CWhitelistImport
{
public:
    // Called on the calling thread while an apply runs: entries done of all.
    using Progress = std::function<void(int done, int total)>;

    explicit CWhitelistImport(CSqlStore& store);

    void setProgress(Progress progress) { m_progress = std::move(progress); }

    utils::RKError exportTo(CWhitelistFile& file);
    utils::RKError dryRun(const CWhitelistFile& file, CImportPlan::EMode mode, CImportPlan& plan);
    // `expectedToken`: the token of the dry run the administrator saw; empty applies against the
    // store as it is now.
    utils::RKError apply(const CWhitelistFile& file, CImportPlan::EMode mode, const QString& expectedToken,
                         CImportPlan& plan);

private:
    struct State;
    struct Step;

    utils::RKError readState(const CStoreSql& sql, State& state) const;
    utils::RKError makePlan(const CStoreSql& sql, const std::string& user, const State& state, const CWhitelistFile& file,
                            CImportPlan::EMode mode, CImportPlan& plan, std::vector<Step>& steps) const;
    // The trail entries of a refused import, in its transaction, then committed.
    utils::RKError refuse(const CStoreSql& sql, const std::string& user, const CImportPlan& plan,
                          const utils::RKError& refusal, bool itemReasons) const;

    CSqlStore& m_store;
    Progress m_progress;
};
