#pragma once

#include "kit/CBaseWidget.h"
#include "records/CItsmUserInfo.h"

#include <QSet>
#include <QVector>

class QTableView;
class QStandardItemModel;
class QFrame;

namespace KDS {

// Multi-select user picker: a field showing the ticked users and a popup list with a check box
// per user (columns: name, real name, platform). A user whose id is already listed is ignored.
class ITSM_PLATFORM_EXPORT CUserTableCombobox : public UW::CBaseWidget
{
    Q_OBJECT
public:
    CUserTableCombobox(int id, QWidget* parent = nullptr);
    ~CUserTableCombobox() override;

    int id() const { return m_nId; }

    void addItem(const boost::shared_ptr<rkservice::CItsmUserInfo>& user);
    void clear();              // every user
    void clearCheckItems();    // unticks every user
    QSet<int> checkIdItems() const;        // ticked user ids
    QSet<QString> checkItems() const;      // ticked user names
    void changeUserIdToName(const QSet<int>& ids); // ticks exactly these users
    void setCheckItems(const QSet<QString>& names); // ticks exactly these users, by name
    void setItemChecked(int userId, bool checked);

    int itemCount() const;
    QVector<int> itemIds() const; // listed user ids, in order
    QString displayText() const;

    void setRound(bool round);
    void setColumnPLATFORMVisible(bool visible);

    void showPopup();
    void hidePopup();
    bool isPopupVisible() const;
    QTableView* popupView() const; // the list; a click on a row's first cell toggles it

    QSize sizeHint() const override;

    // Popup columns and the role of the user id in the first column's items.
    enum { COLUMN_NAME = 0, COLUMN_REAL_NAME = 1, COLUMN_PLATFORM = 2 };
    static constexpr int kUserIdRole = Qt::UserRole + 1;

signals:
    void sigCheckChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int rowOf(int userId) const;
    bool setRowChecked(int row, bool checked); // true when the state changed
    void onPopupClicked(const QModelIndex& index);

    int m_nId;
    bool m_bRound = true;
    QFrame* m_pPopup = nullptr;
    QTableView* m_pView = nullptr;
    QStandardItemModel* m_pModel = nullptr;
    QSet<int> m_setIds;
};

} // namespace KDS
