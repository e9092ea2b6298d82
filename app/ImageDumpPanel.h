// The six image dump and compare buttons of the main window's command panel: each writes a
// hexadecimal listing of the parameter images into the message log.
#pragma once

#include "WindowContext.h"

#include <QObject>

class ImageDumpPanel : public QObject {
    Q_OBJECT
public:
    explicit ImageDumpPanel(const WindowContext& context);

    void EeToMemoClick();    // dump deviceImage
    void EdToMemoClick();    // dump editImage
    void BtnBpToMemoClick(); // dump transferBuffer
    void EeEdToMemoClick();  // deviceImage against editImage
    void EsEeToMemoClick();  // factoryImage against deviceImage
    void EsEdToMemoClick();  // factoryImage against editImage

private:
    void log(const QStringList& lines);

    WindowContext c_;
};
