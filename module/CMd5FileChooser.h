#pragma once

#include "kds_panels_export.h"
#include "kit/CEventWidgetT.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <thread>

class QLineEdit;

namespace UW {
class CSmallNormalButton;
}

namespace KDS {

// A "选择文件…" button inside the right end of an MD5 field: the MD5 of the chosen file is
// computed (on a worker thread for large files) and written into the field. The button's click
// stops here; the dialog around it never sees it.
class KDS_PANELS_EXPORT CMd5FileChooser : public UW::CEventWidgetT<QWidget>
{
    Q_OBJECT
public:
    explicit CMd5FileChooser(QLineEdit* md5Edit);
    ~CMd5FileChooser() override;

    // Files from this size on are read on a worker thread.
    static constexpr qint64 kThreadBytes = 4 << 20;

    // Asks for a file, then hashes it.
    void chooseFile();
    // Hashes `path` into the field: at once when small, else on a worker thread.
    void hashFile(const QString& path);
    bool isHashing() const { return m_bHashing; }
    // Stops a hash under way; its result is dropped.
    void cancel();

    // Lower-case hex MD5 of a file, empty with `error` set on failure or when stopped.
    static QString fileMd5(const QString& path, const std::atomic<bool>& stop, QString* error);

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;

signals:
    void sigHashed(const QString& md5);
    void sigFailed(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void onResult(unsigned generation, const QString& md5, const QString& error);
    void join();

    QLineEdit* m_pEdit;
    UW::CSmallNormalButton* m_pButton = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    unsigned m_nGeneration = 0; // a result of an earlier generation is dropped
    bool m_bHashing = false;
    QString m_strLastDir;
};

} // namespace KDS
