// The "Программа" tab (service mode): regulator programs between the instrument, the program
// store, files and the listing.
#pragma once

#include "ProgramTransfer.h"
#include "WindowContext.h"

class ProgramsPanel : public ProgramTransferView {
public:
    explicit ProgramsPanel(const WindowContext& context);

    void ReadPrograms();        // "Чтение"
    void WritePrograms();       // "Запись"
    void OpenProgramFile();     // "Открыть"
    void SaveProgramFile();     // "Сохранить"
    void ChooseProgramFolder(); // "..."
    void Button1_ClearClick();  // "Стереть"

    // ProgramTransferView
    void packetCounter(int count) override;
    void progress(int percent) override;

private:
    void finish(const ProgramOutcome& outcome);
    void showStore();

    WindowContext c_;
    ProgramTransfer transfer_;
};
