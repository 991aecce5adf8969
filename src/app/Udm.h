#pragma once

#include <QObject>

// The data module: the shared components of the program (serial ports of the printer and the
// relay, the order socket client). One instance, dm, made before the controller.
class Tdm : public QObject {
    Q_OBJECT
public:
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;
};

extern Tdm* dm;
