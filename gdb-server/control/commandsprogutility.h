#pragma once

// The commands of the control protocol, numbered as the protocol numbers them.
enum CommandsProgUtility {
    Scan = 0,
    SelectDevice = 1,
    Authenticate = 2,
    SetMcu = 3,
    GetAllOptions = 4,
    GetOptionValue = 5,
    SetOptionValue = 6,
    Programming = 7,
    Erase = 8,
    ServerExit = 9,
    GetServerVersion = 10,
    SetSecurity = 11,
    Ping = 12,
    Read = 13,
    Detect = 14,
    Blank = 15,
    GetConfiguration = 16,
    ResetDevice = 17,
};
