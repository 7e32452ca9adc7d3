#pragma once

#include "kds_panels_export.h"
#include "kit/CBaseWidget.h"
#include "records/IData.h"
#include "utils/Bson.h"
#include "utils/CLifeGuard.h"
#include "utils/RKError.h"

#include <QDate>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <map>
#include <string>
#include <vector>

namespace UW {
class CLoadingMaskWidget;
class CSoftCalendarLineEdit;
} // namespace UW

namespace KDS {

class CHpfDataTable;

// One page of the trade query: the trade statistics (1025), deals (544) or orders (542) of one
// module between two dates, from the service centre.
class KDS_PANELS_EXPORT CStrengthenTradeQueryWidget : public UW::CBaseWidget
{
    Q_OBJECT
public:
    CStrengthenTradeQueryWidget(int dataType, QWidget* parent);
    ~CStrengthenTradeQueryWidget() override;

    // Empties the table, resets both dates, hides the mask; a query still running is forgotten.
    void resetQuery();
    void setModuleInfo(QString moduleName, const std::map<std::string, rkservice::IDataPtr>& accounts);
    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

    int dataType() const { return m_nDataType; }
    QString moduleName() const { return m_strModuleName; }
    CHpfDataTable* table() const { return m_pTable; }
    UW::CSoftCalendarLineEdit* startDateEdit() const { return m_pStartDateEdit; }
    UW::CSoftCalendarLineEdit* endDateEdit() const { return m_pEndDateEdit; }
    UW::CLoadingMaskWidget* loadingMask() const { return m_pLoadingMask; }
    // The date both fields start at: today, for the statistics yesterday.
    QDate defaultDate() const;
    // The page's tab title, by its kind.
    QString pageTitle() const;
    // The fund account in an account record's key ("1_100209999": "100209999").
    static std::string accountIdOfKey(const std::string& key);

    // Meta-object order as the host relies on it: 0 sigUpdateTable, 1 slotUpdateTable; what is
    // added comes after. moc numbers every signal before every slot, so the outcome of a query
    // reaches the GUI thread as a queued call, not as a second signal.
signals:
    void sigUpdateTable(const std::vector<rkservice::IDataPtr>& datas);

protected slots:
    void slotUpdateTable(const std::vector<rkservice::IDataPtr>& datas);
    // The outcome of the query `token`, on the GUI thread.
    void slotTradeData(bool ok, QString msg, const std::vector<rkservice::IDataPtr>& datas, quint64 token);

protected:
    void query();
    void onTradeData(const utils::RKError& error, const std::vector<rkservice::IDataPtr>& records,
                     const bson::BSONObj& info, quint64 token);

private:
    void createUi();
    void removeFieldColumn(int fieldId);
    void fillAccountColumns(const rkservice::IDataPtr& record, const QString& rowKey);
    void setAccountIdText(const QString& rowKey, const QString& text);

    UW::CLoadingMaskWidget* m_pLoadingMask = nullptr;
    UW::CSoftCalendarLineEdit* m_pStartDateEdit = nullptr;
    UW::CSoftCalendarLineEdit* m_pEndDateEdit = nullptr;
    CHpfDataTable* m_pTable = nullptr;
    int m_nDataType;
    QString m_strModuleName;
    int m_nAccountTypeColumn = -1;
    int m_nBrokerColumn = -1;
    int m_nAccountNameColumn = -1;
    int m_nAccountIdColumn = -1;
    std::map<std::string, rkservice::IDataPtr> m_mapAccounts;
    boost::recursive_mutex m_mutex;
    // Only the result of the latest query is shown; a reset or a new query retires the others.
    quint64 m_nQueryToken = 0;
    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
};

} // namespace KDS
