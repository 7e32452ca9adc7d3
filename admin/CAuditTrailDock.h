#pragma once

#include "records/IData.h"
#include "utils/CLifeGuard.h"

#include <QDockWidget>
#include <QHash>
#include <QVector>
#include <QTimer>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <vector>

class CSqlStore;
namespace rkservice {
class CAuditEntry;
}
class QCheckBox;
class QDateEdit;

namespace UW {
class CLineEdit;
class CStandardTable;
}
namespace KDS {
class CTableCountLine;
}

// The dock "操作记录": the store's trail of operations for the client the window works against,
// newest first, filtered by user, entry and date; sorted and exported like every kit table. The
// fields before and after read as the entry dialogs name them (the stored JSON is the tooltip),
// and refusals stand out.
class CAuditTrailDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit CAuditTrailDock(QWidget* parent = nullptr);
    ~CAuditTrailDock() override;

    enum EColumn {
        COL_TIME, COL_USER, COL_CLIENT, COL_TYPE, COL_OPERATION, COL_ENTRY, COL_OUTCOME, COL_BEFORE, COL_AFTER,
        COL_REFUSAL, COLUMN_COUNT
    };

    // Loads again (shortly) after every operation of this store, until the dock goes.
    void follow(const boost::shared_ptr<CSqlStore>& store);

    // Loads the trail of the named client ("" is the centre).
    void setClient(const QString& clientName);
    // Loads again, shortly (calls in a burst load once).
    void refreshSoon();
    void refresh();

    UW::CStandardTable* table() const { return m_pTable; }
    int entryCount() const { return int(m_vecEntries.size()); }

signals:
    void sigTrail(bool ok, const std::vector<rkservice::IDataPtr>& records, QString message);
    void sigUsers(const std::vector<rkservice::IDataPtr>& records);
    // After each load has reached the table.
    void sigLoaded();

private:
    void onTrail(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records, bson::BSONObj obj);
    void slotTrail(bool ok, const std::vector<rkservice::IDataPtr>& records, QString message);
    void slotUsers(const std::vector<rkservice::IDataPtr>& records);
    void applyFilter();

    QString m_strClientName;
    UW::CLineEdit* m_pUserEdit = nullptr;
    UW::CLineEdit* m_pEntryEdit = nullptr;
    QCheckBox* m_pDateCheck = nullptr;
    QDateEdit* m_pFromEdit = nullptr;
    QDateEdit* m_pToEdit = nullptr;
    UW::CStandardTable* m_pTable = nullptr;
    KDS::CTableCountLine* m_pCountLine = nullptr;
    std::vector<rkservice::IDataPtr> m_vecEntries;
    // User id -> name, for the user ids in the fields; ids stay bare while the list cannot be read.
    QHash<QString, QString> m_mapUserNames;
    QVector<const rkservice::CAuditEntry*> m_vecShown; // by table row, into m_vecEntries
    QTimer m_refreshTimer;
    QTimer m_filterTimer;
    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
    std::vector<boost::weak_ptr<CSqlStore>> m_vecFollowed;
};
