/*
 * Puts a button over the right end of a line edit and fills the edit with the MD5 of a chosen
 * file. chooseFile() passes the path to hashFile(), which hashes a small file on the spot and a
 * larger one on a worker thread. Both ways end in onResult(), which sets the field or signals the
 * failure. The worker shares m_bStop with the widget, and a generation number ties each result to
 * its request, so a result that arrives after cancel() is ignored.
 */
#include "module/CMd5FileChooser.h"

#include "common/CQueuedCall.h"

#include "kit/CSmallNormalButton.h"
#include "kit/KitEvents.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

namespace KDS {

namespace {
const int kButtonId = 901; // apart from every id of the dialogs it sits in
const int kButtonWidth = 72;
const int kInset = 2;
// 1 MiB. The stop flag is looked at between chunks, so cancel() waits for about one read at most.
const qint64 kChunk = 1 << 20;

QString chooseText()
{
    return QStringLiteral("选择文件…");
}
} // namespace

CMd5FileChooser::CMd5FileChooser(QLineEdit* md5Edit) : UW::CEventWidgetT<QWidget>(md5Edit), m_pEdit(md5Edit)
{
    setObjectName(QStringLiteral("md5FileChooser"));
    m_pButton = new UW::CSmallNormalButton(kButtonId, true, 1, this);
    m_pButton->setText(chooseText());
    m_pButton->setFocusPolicy(Qt::NoFocus); // Tab goes from field to field, as before
    m_pButton->setToolTip(QStringLiteral("选择模块文件, 计算其 MD5 值"));
    // The chooser is a child of the edit and gets no event of its own when the edit is resized or
    // hidden, so it watches the edit's.
    m_pEdit->installEventFilter(this);
    // Typed text stops short of the button; 32 digits still fit.
    QMargins m = m_pEdit->textMargins();
    // 72 for the button and 2 on either side make 76 pixels.
    m.setRight(kButtonWidth + 2 * kInset);
    m_pEdit->setTextMargins(m);
    place();
}

CMd5FileChooser::~CMd5FileChooser()
{
    // Joins the worker: destroying a std::thread that is still joinable would end the program.
    cancel();
}

void CMd5FileChooser::place()
{
    // An edit lower than the two insets gives 0 and not a negative height.
    const int h = qMax(0, m_pEdit->height() - 2 * kInset);
    setGeometry(m_pEdit->width() - kButtonWidth - kInset, kInset, kButtonWidth, h);
    m_pButton->setGeometry(0, 0, kButtonWidth, h);
}

bool CMd5FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pEdit) {
        if (event->type() == QEvent::Resize)
            place();
        // A hash still running when the dialog closes must not fill in the next entry.
        else if (event->type() == QEvent::Hide && m_bHashing)
            cancel();
    }
    return UW::CEventWidgetT<QWidget>::eventFilter(watched, event);
}

bool CMd5FileChooser::handleEvent(int event, int id, int sub, QString text, void* data)
{
    Q_UNUSED(sub)
    Q_UNUSED(text)
    Q_UNUSED(data)
    if (event == UW::EVT_BUTTON_CLICKED && id == kButtonId) {
        chooseFile();
        return true;
    }
    return true; // nothing of this control goes on to the dialog
}

void CMd5FileChooser::chooseFile()
{
    if (m_bHashing)
        return;
    QPointer<CMd5FileChooser> self(this);
    const QString dir = m_strLastDir.isEmpty() ? QDir::homePath() : m_strLastDir;
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("选择模块文件"), dir);
    // The file dialog ran an event loop: the entry dialog may be gone.
    if (!self || path.isEmpty())
        return;
    m_strLastDir = QFileInfo(path).absolutePath();
    hashFile(path);
}

void CMd5FileChooser::hashFile(const QString& path)
{
    // The earlier worker must be joined before m_bStop is cleared and m_worker assigned: it could
    // miss the stop, and assigning over a joinable thread ends the program.
    cancel();
    const unsigned generation = ++m_nGeneration;
    m_bStop = false;
    const QFileInfo info(path);
    // A missing file also goes this way, so its error is reported at once. A file of exactly 4 MiB
    // already goes to the worker.
    if (!info.exists() || info.size() < kThreadBytes) {
        QString error;
        const QString md5 = fileMd5(path, m_bStop, &error);
        onResult(generation, md5, error);
        return;
    }
    m_bHashing = true;
    m_pButton->setEnabled(false);
    m_pButton->setText(QStringLiteral("计算中…"));
    // The thread is joined before this object goes (cancel); a result posted to it and not yet
    // delivered is dropped with it.
    m_worker = std::thread([this, path, generation]() {
        QString error;
        const QString md5 = fileMd5(path, m_bStop, &error);
        // A stopped hash returns an empty MD5, which onResult() would otherwise take for a
        // failure.
        if (m_bStop)
            return;
        CQueuedCall::post(this, [this, generation, md5, error]() { onResult(generation, md5, error); });
    });
}

void CMd5FileChooser::cancel()
{
    // The flag comes first, or join() would wait until the whole file is read.
    m_bStop = true;
    join();
    if (m_bHashing) {
        m_bHashing = false;
        // The worker may have posted its result just before the flag was set; the new number makes
        // onResult() drop it.
        ++m_nGeneration;
        m_pButton->setEnabled(true);
        m_pButton->setText(chooseText());
    }
}

void CMd5FileChooser::join()
{
    if (m_worker.joinable())
        m_worker.join();
}

void CMd5FileChooser::onResult(unsigned generation, const QString& md5, const QString& error)
{
    if (generation != m_nGeneration)
        return;
    // Posting is the worker's last step, so this wait is short; after a direct hash there is
    // nothing to join.
    join();
    m_bHashing = false;
    m_pButton->setEnabled(true);
    m_pButton->setText(chooseText());
    if (md5.isEmpty()) {
        emit sigFailed(error);
        return;
    }
    m_pEdit->setText(md5);
    emit sigHashed(md5);
}

QString CMd5FileChooser::fileMd5(const QString& path, const std::atomic<bool>& stop, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取文件: %1").arg(QDir::toNativeSeparators(path));
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk;
    while (!file.atEnd()) {
        if (stop)
            return QString();
        chunk = file.read(kChunk);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            if (error)
                *error = QStringLiteral("无法读取文件: %1").arg(QDir::toNativeSeparators(path));
            return QString();
        }
        hash.addData(chunk);
    }
    // An empty file skips the loop and still yields 32 digits, so an empty return value means
    // failure or stop.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace KDS
