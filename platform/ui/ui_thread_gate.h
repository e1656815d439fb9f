// Internal: the object on the main thread that serves RunOnUiThread while its application runs.
#pragma once

#include <QObject>

class UiThreadGate : public QObject {
public:
    // Opens the gate for the application (its parent); it closes when the application's loop
    // ends or the application is destroyed.
    explicit UiThreadGate(QObject* application);
    ~UiThreadGate() override;

private:
    void Close();
};
