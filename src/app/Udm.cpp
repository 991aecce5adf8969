#include "app/Udm.h"

Tdm* dm = nullptr;

Tdm::Tdm(QObject* parent) : QObject(parent) {}

Tdm::~Tdm() = default;
