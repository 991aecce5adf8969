#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// One screenshot: a window made and brought into a state. The window is shown before prepare
// runs; whatever prepare opens on top of it (a message box) is in the picture too.
struct Scene {
    QString name;
    std::function<QWidget*()> make;
    std::function<void(QWidget*)> prepare;
    // Boxes answered silently (a window whose opening asks the service, which is not there).
    bool silentBoxes = false;
};

// Every scene, in the order the shots are taken. A new window adds its scenes here.
QList<Scene> AllScenes();
