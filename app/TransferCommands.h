// The configuration commands of the main window: read, write, factory settings, and the
// service file commands of the "Файл" menu.
#pragma once

#include "ConfigWriteJob.h"
#include "Transfer.h"
#include "WindowContext.h"
#include "WindowJournal.h"

class ArchivePanel;

class TransferCommands : public TransferView, public ConfigWriteHost {
public:
    TransferCommands(const WindowContext& context, ArchivePanel& archive);

    // The configuration read of a connect. Edits that differ from the instrument's image are
    // kept unless the user agrees to lose them; the instrument's image is read either way.
    bool readConfiguration();
    // True when the edited image holds changes the instrument has not got.
    bool unsavedEdits() const;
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
    // The window is to close: a write under way ends at its next block.
    std::function<bool()> closing;
    // A configuration write is running or still has its archive resume to do.
    bool writeUnderWay() const { return writeJob_.underWay(); }

    // TransferView and ConfigWriteHost
    void log(const QString& text) override;
    void progress(int percent) override;
    void messageBox(const QString& text) override;
    int outputModeIndex() const override;
    // ConfigWriteHost
    bool confirm(ConfigWriteQuestion question) override;
    void archiveVolumeKept(uint8_t volume) override;
    void writeEnded() override;
    bool stopRequested() const override { return closing && closing(); }

private:
    // Asks before a read replaces edits; true when there are none or the user agrees.
    bool confirmOverwritingEdits();

    WindowContext c_;
    ArchivePanel& archive_;
    ConfigTransfer transfer_;
    ConfigWriteJob writeJob_;
    ImageWriteJournal journal_;
};
