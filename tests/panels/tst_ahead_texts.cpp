// Texts made on a second thread ahead of the rows that take them: every item's texts arrive, in
// item order, across the batch edges, and the helper can be dropped before the end.
#include "common/CAheadTexts.h"

#include <QtTest>

#include <atomic>

class TestAheadTexts : public QObject
{
    Q_OBJECT
private slots:
    void everyItemGetsItsTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perItem");
        for (int count : {0, 1, 31, 32, 33, 288, 289, 5000}) {
            for (int perItem : {1, 3})
                QTest::addRow("%d items x %d", count, perItem) << count << perItem;
        }
    }

    void everyItemGetsItsTexts()
    {
        QFETCH(int, count);
        QFETCH(int, perItem);
        KDS::CAheadTexts ahead(size_t(count), perItem, [perItem](size_t item, QString* texts) {
            for (int t = 0; t < perItem; ++t)
                texts[t] = QStringLiteral("%1.%2").arg(item).arg(t);
        });
        for (int i = 0; i < count; ++i) {
            QString* texts = ahead.texts(size_t(i));
            QVERIFY(texts);
            for (int t = 0; t < perItem; ++t)
                QCOMPARE(texts[t], QStringLiteral("%1.%2").arg(i).arg(t));
        }
        QVERIFY(!ahead.texts(size_t(count)));
    }

    // A fill cut short: the thread stops between batches and is joined.
    void droppedBeforeTheEnd()
    {
        std::atomic<size_t> made{0};
        {
            KDS::CAheadTexts ahead(100000, 1, [&made](size_t item, QString* texts) {
                *texts = QString::number(item);
                ++made;
            });
            QCOMPARE(*ahead.texts(10), QStringLiteral("10"));
        }
        const size_t stopped = made.load();
        QVERIFY(stopped >= 11);
        QTest::qWait(20);
        QCOMPARE(made.load(), stopped);
    }
};

QTEST_GUILESS_MAIN(TestAheadTexts)
#include "tst_ahead_texts.moc"
