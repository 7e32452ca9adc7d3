#pragma once

#include <QString>
#include <QWidget>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

// What the fuzz targets share: one offscreen application, widget look-up by kit id, typing.
namespace fuzzsupport {

// Creates the offscreen QApplication once; Qt's warnings are dropped (they cost time, not faults).
void initApplication();

// The kit widget of type T with this id inside root's own window.
template <class T>
T* byId(QWidget* root, int id)
{
    for (T* w : root->findChildren<T*>())
        if (w->id() == id && w->window() == root->window())
            return w;
    return nullptr;
}

// Types text into w key by key, as a person would.
void type(QWidget* w, const QString& text);

// A text as the fuzzer gives it, read as UTF-8.
QString consumeText(FuzzedDataProvider& fdp, size_t maxLength = 64);

// A folder for the run's files, in memory where the machine has /dev/shm; removed at exit.
QString scratchDir();

// Stops the fuzzer with the reason when a check fails (libFuzzer then saves the input).
[[noreturn]] void fail(const char* what, const QString& detail = QString());

} // namespace fuzzsupport

#define FUZZ_CHECK(cond, detail)                                                                                      \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            ::fuzzsupport::fail(#cond, detail);                                                                       \
    } while (0)
