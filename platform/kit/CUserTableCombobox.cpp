/*
 * Shows a field with the ticked users' names and opens a popup table in which they are ticked. The
 * model is the one store of ticks: each row keeps its check state and user id in the first
 * column's item, and the field text is derived from them at every paint. Tick changes go through
 * setRowChecked, whose result tells the caller whether to repaint and emit sigCheckChanged, so a
 * call that changes nothing stays silent. The id set mirrors the model's rows and must be filled
 * and emptied together with them.
 */
#include "kit/CUserTableCombobox.h"

#include "kit/CTheme.h"
#include "kit/StringConv.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace KDS {

namespace {
const int kPopupRowHeight = 24;
const int kPopupMaxHeight = 300;
const int kArrowWidth = 18;

// The platform a user of this kind signs in from.
QString platformName(int userType)
{
    // A kind without a name here is shown as its number, so the column is not left blank.
    switch (userType) {
    case 90:
        return QStringLiteral("交易终端");
    case 91:
        return QStringLiteral("管理端");
    case 92:
        return QStringLiteral("程序化交易");
    default:
        return QString::number(userType);
    }
}
} // namespace

CUserTableCombobox::CUserTableCombobox(int id, QWidget* parent) : UW::CBaseWidget(parent), m_nId(id)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Qt::Popup makes the frame a window of its own, which closes on a press outside it; the
    // parent still owns it.
    m_pPopup = new QFrame(this, Qt::Popup);
    m_pPopup->setFrameShape(QFrame::StyledPanel);
    m_pPopup->setAttribute(Qt::WA_NoMouseReplay); // a click on the field closes the popup, no more
    QVBoxLayout* box = new QVBoxLayout(m_pPopup);
    box->setContentsMargins(1, 1, 1, 1);

    m_pModel = new QStandardItemModel(0, 3, this);
    m_pModel->setHorizontalHeaderLabels(
        {QStringLiteral("用户名"), QStringLiteral("姓名"), QStringLiteral("平台")});

    m_pView = new QTableView(m_pPopup);
    m_pView->setModel(m_pModel);
    m_pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Ticks are the only state a row carries, so the view's own selection is switched off.
    m_pView->setSelectionMode(QAbstractItemView::NoSelection);
    m_pView->setFocusPolicy(Qt::NoFocus);
    m_pView->setShowGrid(false);
    m_pView->setWordWrap(false);
    m_pView->verticalHeader()->hide();
    m_pView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pView->verticalHeader()->setDefaultSectionSize(kPopupRowHeight);
    m_pView->horizontalHeader()->setStretchLastSection(true);
    m_pView->horizontalHeader()->setSectionsClickable(false);
    m_pView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(m_pView);

    connect(m_pView, &QTableView::clicked, this, &CUserTableCombobox::onPopupClicked);
}

CUserTableCombobox::~CUserTableCombobox() = default;

void CUserTableCombobox::addItem(const boost::shared_ptr<rkservice::CItsmUserInfo>& user)
{
    // Null users and repeated ids are dropped here, which keeps ids unique across rows; names may
    // still repeat.
    if (!user || m_setIds.contains(user->m_nUserId))
        return;
    m_setIds.insert(user->m_nUserId);

    QStandardItem* name = new QStandardItem(UW::sToQs(user->m_strUserName));
    // Not user-checkable: the popup toggles on a click anywhere in the first cell.
    name->setFlags(Qt::ItemIsEnabled);
    // The delegate draws a check box once this role holds a value, even though the item is not
    // user-checkable. A new row starts unticked, so adding one needs no signal.
    name->setData(Qt::Unchecked, Qt::CheckStateRole);
    name->setData(user->m_nUserId, kUserIdRole);
    QStandardItem* real = new QStandardItem(UW::sToQs(user->m_strRealName));
    real->setFlags(Qt::ItemIsEnabled);
    QStandardItem* platform = new QStandardItem(platformName(user->m_nUserType));
    platform->setFlags(Qt::ItemIsEnabled);
    // The model takes ownership of the three items; their order must match the COLUMN_ values.
    m_pModel->appendRow({name, real, platform});
}

void CUserTableCombobox::clear()
{
    // Has to be read before the rows go, as the ticks vanish with them.
    const bool hadChecked = !checkIdItems().isEmpty();
    m_pModel->removeRows(0, m_pModel->rowCount());
    // Without this, a user listed before the clear would be ignored when added again.
    m_setIds.clear();
    update();
    if (hadChecked)
        emit sigCheckChanged();
}

// Returns true only for a real change: ticking a ticked row gives false, and so does a row outside
// the model, where item() is null. It neither repaints nor emits, which lets callers change many
// rows and signal once.
bool CUserTableCombobox::setRowChecked(int row, bool checked)
{
    QStandardItem* item = m_pModel->item(row, COLUMN_NAME);
    if (!item)
        return false;
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    if (item->data(Qt::CheckStateRole).toInt() == state)
        return false;
    item->setData(state, Qt::CheckStateRole);
    return true;
}

void CUserTableCombobox::clearCheckItems()
{
    bool changed = false;
    // The |= evaluates its right side each time, so every row is processed; a short-circuiting ||
    // would stop at the first change.
    for (int r = 0; r < m_pModel->rowCount(); ++r)
        changed |= setRowChecked(r, false);
    if (changed) {
        update();
        emit sigCheckChanged();
    }
}

QSet<int> CUserTableCombobox::checkIdItems() const
{
    QSet<int> ids;
    for (int r = 0; r < m_pModel->rowCount(); ++r) {
        const QStandardItem* item = m_pModel->item(r, COLUMN_NAME);
        if (item->data(Qt::CheckStateRole).toInt() == Qt::Checked)
            ids.insert(item->data(kUserIdRole).toInt());
    }
    return ids;
}

// Being a set, the result holds one entry when two ticked users share a name, while displayText
// lists that name twice.
QSet<QString> CUserTableCombobox::checkItems() const
{
    QSet<QString> names;
    for (int r = 0; r < m_pModel->rowCount(); ++r) {
        const QStandardItem* item = m_pModel->item(r, COLUMN_NAME);
        if (item->data(Qt::CheckStateRole).toInt() == Qt::Checked)
            names.insert(item->text());
    }
    return names;
}

// Makes the ticks match the given ids: listed users outside the set are unticked, ids not in the
// list are ignored, and an empty set unticks everyone.
void CUserTableCombobox::changeUserIdToName(const QSet<int>& ids)
{
    bool changed = false;
    for (int r = 0; r < m_pModel->rowCount(); ++r) {
        const int id = m_pModel->item(r, COLUMN_NAME)->data(kUserIdRole).toInt();
        changed |= setRowChecked(r, ids.contains(id));
    }
    if (changed) {
        update();
        emit sigCheckChanged();
    }
}

void CUserTableCombobox::setCheckItems(const QSet<QString>& names)
{
    bool changed = false;
    // Names need not be unique, so one name ticks every row that bears it.
    for (int r = 0; r < m_pModel->rowCount(); ++r)
        changed |= setRowChecked(r, names.contains(m_pModel->item(r, COLUMN_NAME)->text()));
    if (changed) {
        update();
        emit sigCheckChanged();
    }
}

// Linear search; ids are unique, so the first match is the only one, and -1 means not listed.
int CUserTableCombobox::rowOf(int userId) const
{
    for (int r = 0; r < m_pModel->rowCount(); ++r) {
        if (m_pModel->item(r, COLUMN_NAME)->data(kUserIdRole).toInt() == userId)
            return r;
    }
    return -1;
}

void CUserTableCombobox::setItemChecked(int userId, bool checked)
{
    const int row = rowOf(userId);
    if (row >= 0 && setRowChecked(row, checked)) {
        update();
        emit sigCheckChanged();
    }
}

int CUserTableCombobox::itemCount() const
{
    return m_pModel->rowCount();
}

QVector<int> CUserTableCombobox::itemIds() const
{
    QVector<int> ids;
    ids.reserve(m_pModel->rowCount());
    for (int r = 0; r < m_pModel->rowCount(); ++r)
        ids.append(m_pModel->item(r, COLUMN_NAME)->data(kUserIdRole).toInt());
    return ids;
}

// Joins the ticked names in row order with a bare comma, as in "a,b"; empty when nobody is ticked.
QString CUserTableCombobox::displayText() const
{
    QStringList names;
    for (int r = 0; r < m_pModel->rowCount(); ++r) {
        const QStandardItem* item = m_pModel->item(r, COLUMN_NAME);
        if (item->data(Qt::CheckStateRole).toInt() == Qt::Checked)
            names.append(item->text());
    }
    return names.join(QLatin1Char(','));
}

void CUserTableCombobox::setRound(bool round)
{
    m_bRound = round;
    update();
}

void CUserTableCombobox::setColumnPLATFORMVisible(bool visible)
{
    m_pView->setColumnHidden(COLUMN_PLATFORM, !visible);
}

void CUserTableCombobox::showPopup()
{
    const int rows = m_pModel->rowCount();
    const int header = m_pView->horizontalHeader()->sizeHint().height();
    // An empty list still gets the height of one row. With a 25-pixel header, 5 rows give 25 + 120
    // + 4 = 149, while 20 rows would give 509 and are capped at 300, leaving the rest to
    // scrolling.
    const int height = qMin(kPopupMaxHeight, header + qMax(rows, 1) * kPopupRowHeight + 4);
    const int width = qMax(this->width(), 260);
    QPoint pos = mapToGlobal(QPoint(0, this->height()));
    if (QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        // When the popup would run past the bottom of the screen, it moves above the field: a
        // field top at 700 and a height of 149 put it at 551.
        if (pos.y() + height > avail.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - height);
        // The inner qMin pulls the popup in from the right edge; the outer qMax is applied last,
        // so the left edge wins if the popup is wider than the screen.
        pos.setX(qMax(avail.left(), qMin(pos.x(), avail.right() - width)));
    }
    m_pPopup->setGeometry(QRect(pos, QSize(width, height)));
    m_pPopup->show();
    m_pPopup->raise();
}

void CUserTableCombobox::hidePopup()
{
    m_pPopup->hide();
}

bool CUserTableCombobox::isPopupVisible() const
{
    return m_pPopup->isVisible();
}

QTableView* CUserTableCombobox::popupView() const
{
    return m_pView;
}

// Flips the tick on a click in the first column; clicks in the others do nothing. The items are
// not user-checkable, so the view does not flip them itself and this is the only toggle per click.
void CUserTableCombobox::onPopupClicked(const QModelIndex& index)
{
    if (!index.isValid() || index.column() != COLUMN_NAME)
        return;
    const bool checked = m_pModel->item(index.row(), COLUMN_NAME)->data(Qt::CheckStateRole).toInt() == Qt::Checked;
    if (setRowChecked(index.row(), !checked)) {
        update();
        emit sigCheckChanged();
    }
}

QSize CUserTableCombobox::sizeHint() const
{
    // At least 26 pixels high, more for a large font: a font height of 22 gives 30.
    return QSize(200, qMax(26, fontMetrics().height() + 8));
}

void CUserTableCombobox::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset centres the one-pixel pen on whole pixels, keeping the antialiased
    // border sharp and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(UW::CTheme::color(hasFocus() ? QStringLiteral("clr_link") : QStringLiteral("clr_combobox_border")));
    p.setBrush(isEnabled() ? palette().base() : palette().window());
    if (m_bRound)
        p.drawRoundedRect(frame, 4, 4);
    else
        p.drawRect(frame);

    // The drop-down arrow.
    const QRect arrow(width() - kArrowWidth, 0, kArrowWidth, height());
    const QPointF c = QRectF(arrow).center();
    p.setPen(Qt::NoPen);
    p.setBrush(UW::CTheme::color(QStringLiteral("clr_text_default")));
    const QPointF tri[3] = {c + QPointF(-4, -2), c + QPointF(4, -2), c + QPointF(0, 3)};
    p.drawPolygon(tri, 3);

    // Leaves 6 pixels on the left and 2 before the arrow: a 200-pixel field has 174 for text, and
    // longer text is elided.
    const QRect textRect = rect().adjusted(6, 0, -kArrowWidth - 2, 0);
    const QString shown = fontMetrics().elidedText(displayText(), Qt::ElideRight, textRect.width());
    p.setPen(UW::CTheme::color(isEnabled() ? QStringLiteral("clr_text_default") : QStringLiteral("clr_text_disabled")));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CUserTableCombobox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        UW::CBaseWidget::mousePressEvent(event);
        return;
    }
    if (isPopupVisible())
        hidePopup();
    else
        showPopup();
    event->accept();
}

} // namespace KDS
