/*
 * Connects the six dump and compare buttons to handlers that each build text lines from the
 * device's images and pass them to log. Three handlers list one byte image each; the other three
 * pass the whole device with a comparison kind to imageCompareLines.
 */
#include "ImageDumpPanel.h"

#include "AppObjects.h"
#include "ImageDump.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

ImageDumpPanel::ImageDumpPanel(const WindowContext& context)
    : QObject(context.host.window()), c_(context) {
    Ui::TRgForm& ui = c_.ui;
    connect(ui.EeToMemo, &QPushButton::clicked, this, &ImageDumpPanel::EeToMemoClick);
    connect(ui.EdToMemo, &QPushButton::clicked, this, &ImageDumpPanel::EdToMemoClick);
    connect(ui.BtnBpToMemo, &QPushButton::clicked, this, &ImageDumpPanel::BtnBpToMemoClick);
    connect(ui.EeEdToMemo, &QPushButton::clicked, this, &ImageDumpPanel::EeEdToMemoClick);
    connect(ui.EsEeToMemo, &QPushButton::clicked, this, &ImageDumpPanel::EsEeToMemoClick);
    connect(ui.EsEdToMemo, &QPushButton::clicked, this, &ImageDumpPanel::EsEdToMemoClick);
}

void ImageDumpPanel::log(const QStringList& lines) {
    // One append for the whole listing; each line stays a line of the log.
    c_.status.MessageLog(lines.join(QLatin1Char('\n')));
}

void ImageDumpPanel::EeToMemoClick() {
    log(imageDumpLines(c_.objects.device.deviceImage.bytes));
}

void ImageDumpPanel::EdToMemoClick() {
    log(imageDumpLines(c_.objects.device.editImage.bytes));
}

void ImageDumpPanel::BtnBpToMemoClick() {
    log(imageDumpLines(c_.objects.device.transferBuffer));
}

void ImageDumpPanel::EeEdToMemoClick() {
    // Each compare button differs only in the comparison kind naming which two images are set side
    // by side.
    log(imageCompareLines(c_.objects.device, CompareDeviceWithEdit));
}

void ImageDumpPanel::EsEeToMemoClick() {
    log(imageCompareLines(c_.objects.device, CompareFactoryWithDevice));
}

void ImageDumpPanel::EsEdToMemoClick() {
    log(imageCompareLines(c_.objects.device, CompareFactoryWithEdit));
}
