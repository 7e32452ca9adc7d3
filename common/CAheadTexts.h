#pragma once

#include "kds_panels_export.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace KDS {

// Makes a fixed number of texts for each of `count` items on a second thread, ahead of a caller
// that takes them in item order: a large table fill then finds each row's converted strings
// ready and spends its own time on the rows. The thread runs `make` for the items in order and
// touches nothing else; what `make` reads must outlive this object, which stops and joins the
// thread when it is destroyed.
class KDS_PANELS_EXPORT CAheadTexts
{
public:
    using Make = std::function<void(size_t item, QString* texts)>;

    CAheadTexts(size_t count, int textsPerItem, Make make);
    ~CAheadTexts();

    CAheadTexts(const CAheadTexts&) = delete;
    CAheadTexts& operator=(const CAheadTexts&) = delete;

    // The texts of `item` (textsPerItem of them, for the caller to move out), once the thread has
    // made them; nullptr past the last item. Items are taken in increasing order.
    QString* texts(size_t item);

private:
    void run();

    const size_t m_nCount;
    const int m_nPerItem;
    Make m_make;
    std::unique_ptr<QString[]> m_texts; // made by the thread
    size_t m_nKnownDone = 0; // the caller's copy of m_nDone, read again only when passed
    alignas(64) std::atomic<size_t> m_nDone{0};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace KDS
