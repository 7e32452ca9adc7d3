#pragma once

#include "kds_panels_export.h"
#include "kit/CCommonDialog.h"
#include "records/CFrameWorkWhite.h"
#include "records/CItsmUserInfo.h"
#include "utils/Bson.h"
#include "utils/CLifeGuard.h"
#include "utils/RKError.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>
#include <vector>

class QHideEvent;

namespace UW {
class CBaseTableColumnMultiButtonsDelegate;
class CStandardSimpleTable;
class CVScrollWidgetList;
} // namespace UW

namespace KDS {

class CBlackNameListWidget;

// Who runs one module right now (user, address, start time), force stop of a user's run, and
// the module's blacklist. It works on the panel's own record of the module: every change goes
// into that record's blacklist and the whole record is sent, as a force stop (7) when running
// users are to be stopped, else as a plain save (0).
class KDS_PANELS_EXPORT CRunDetailDialog : public UW::CCommonDialog
{
    Q_OBJECT
public:
    explicit CRunDetailDialog(QWidget* parent = nullptr);
    ~CRunDetailDialog() override;

    // An empty handle changes nothing.
    void setData(const boost::shared_ptr<rkservice::CFrameWorkWhite>& record);
    void setClientName(const QString& clientName);
    std::string getModuleName() const;
    void setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users);

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

    // Called after a refused change has been reported: the owner reloads the record, so that
    // it and this dialog show again what the service holds.
    void setReloadHandler(const std::function<void()>& handler);

signals:
    void sigForceStopUser(const QString&);

public slots:
    void slotUpdateBlackList(const QSet<QString>& userSet, int nOp);
    void slotForceStopUser(const QString& users);

protected:
    enum RequestKind { KIND_ADD = 0, KIND_REMOVE = 1, KIND_FORCE_STOP = 2 };

    void updateBlackList(const QSet<QString>& users, int nOp);
    void requestOperate(const QString& users, int kind);
    void removeRunUsers(const QSet<QString>& users, int nOp);
    // Completions: service thread; they only emit.
    void onForceStopResult(const QString& users, const utils::RKError& err);
    void onSaveResult(const utils::RKError& err);

    // GUI thread: the box under "数据保存失败", then the reload.
    void reportFailure(const QString& msg);
    void hideEvent(QHideEvent* event) override;

    KDS::CBlackNameListWidget* m_pBlackList = nullptr;
    UW::CStandardSimpleTable* m_pRunTable = nullptr;
    UW::CVScrollWidgetList* m_pScrollList = nullptr;
    UW::CBaseTableColumnMultiButtonsDelegate* m_pStopButtons = nullptr;
    boost::shared_ptr<rkservice::CFrameWorkWhite> m_pRecord;
    QString m_strClientName;
    QMap<QString, QSet<int>> m_mapUserRows;

private:
    void stopRow(const QString& rowKey);
    // Adding a running user to the blacklist stops his run: asks first, naming him. False when
    // nothing is to be done; a declined user is taken out of `users` and off the list shown.
    bool confirmStopOnBlacklist(QSet<QString>& users);
    // Removes one run table row and renumbers the rows recorded after it, as the table does.
    void removeRunRow(int row);

    // Bumped by every refill of the run table: a row index read before a message box is only
    // good after it when no refill came in between.
    int m_nFillCount = 0;
    // The refill that a refused change causes sends no force stop of its own, so that a
    // refused automatic stop does not come back in a loop.
    bool m_bReloadAfterFailure = false;
    std::function<void()> m_fnReload;
    boost::shared_ptr<utils::CLifeGuard> m_pLifeGuard;
};

} // namespace KDS
