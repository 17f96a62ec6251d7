#include "app/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/MainThread.h"

TQtDispatcher::TQtDispatcher() {
  SetMainThreadDispatcher([](std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
  });
}

TQtDispatcher::~TQtDispatcher() { SetMainThreadDispatcher({}); }
