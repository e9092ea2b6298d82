// The configuration commands of the main window: read, write, factory settings, and the
// service file commands of the "Файл" menu.
#pragma once

#include "Transfer.h"
#include "WindowContext.h"

class ArchivePanel;

class TransferCommands : public TransferView {
public:
    TransferCommands(const WindowContext& context, ArchivePanel& archive);

    bool readConfiguration() { return transfer_.readConfiguration(); }
    void ReadClick();
    void WriteClick();
    void SourceClick();
    void SaveAsTxtClick();
    void LoadTune1Click();
    void SaveTuneAs1Click();
    void BitBtn5Click();
    void BitBtn9Click();

    // Reads that "Чтение" and a connect make before the configuration.
    std::function<void()> readInstrumentState;

    // TransferView
    void log(const QString& text) override;
    void progress(int percent) override;
    void messageBox(const QString& text) override;
    bool pauseArchiveForWrite() override;
    void writeFinished() override;
    int outputModeIndex() const override;

private:
    void writeConfiguration();

    WindowContext c_;
    ArchivePanel& archive_;
    ConfigTransfer transfer_;
};
