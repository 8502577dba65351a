#pragma once

// What a connect to the target is made for. The connect mode a family sees follows from it:
// reading-type connects leave the core as the options say, checks that run code on the target
// halt it, and only a connect made to write or erase may change the part to get at it (a secured
// Kinetis part is opened by a mass erase, which destroys its contents).
enum class ConnectPurpose {
    Read,
    Detect,
    Reset,
    ReadBackVerify,
    CrcVerify,
    BlankCheck,
    Write,
    MassErase,
    Debug,
};

namespace ConnectMode {
// As the connection options say.
constexpr int AsOptions = 0;
// With the core halted.
constexpr int Halted = 1;
// For debugging: under reset where the family asks for it, the core halted at its reset vector.
constexpr int Debug = 2;
// With the core halted, to write or erase: the part may be mass-erased to open it.
constexpr int ToWriteOrErase = 3;
} // namespace ConnectMode

constexpr int connectModeFor(ConnectPurpose purpose)
{
    switch (purpose) {
    case ConnectPurpose::Read:
    case ConnectPurpose::Detect:
    case ConnectPurpose::Reset:
    case ConnectPurpose::ReadBackVerify:
        return ConnectMode::AsOptions;
    case ConnectPurpose::CrcVerify:
    case ConnectPurpose::BlankCheck:
        return ConnectMode::Halted;
    case ConnectPurpose::Write:
    case ConnectPurpose::MassErase:
        return ConnectMode::ToWriteOrErase;
    case ConnectPurpose::Debug:
        return ConnectMode::Debug;
    }
    return ConnectMode::AsOptions;
}
