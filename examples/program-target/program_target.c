/*
 * Programs a firmware image into a target through the engine's flat exported functions, in the
 * order of a target procedure: create the target, find and select the probe, connect to it, claim
 * the target interface, set the clock, connect to the target, write, verify, read back, then
 * disconnect from the target, release the interface and disconnect from the probe.
 *
 *   brisktap-program-target PROBE-ADDRESS MCU IMAGE-FILE [READ-ADDRESS]
 *
 * PROBE-ADDRESS is asked by the network scan besides the broadcast: "a.b.c.d:udp-port" or
 * "a.b.c.d:udp-port:debug-port" (the probe's ports are 49001 and 49002 unless it was set up
 * otherwise). Every step prints its status and the
 * engine's text for it, and every step runs, so one run shows the whole procedure; the exit
 * status is the first failure's status (0 when all succeeded).
 *
 * This program runs no event loop: the engine calls the progress callback in the thread that
 * created the engine, so progress arrives only for operations called on that thread, as all of
 * this program's are. A host that calls the engine from another thread, without an event loop in
 * the creating one, gets no progress callbacks.
 */

#include "halvaneflat.h"

#include <stdio.h>
#include <stdlib.h>

static int g_firstFailure = 0;

static int report(const char *step, int status)
{
    char text[256];
    GetStatusMsg(status, text, sizeof text);
    printf("%s: %d %s\n", step, status, text);
    fflush(stdout);
    if (status != 0 && g_firstFailure == 0)
        g_firstFailure = status;
    return status;
}

static void showProgress(int percent)
{
    printf("progress: %d%%\n", percent);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s PROBE-ADDRESS MCU IMAGE-FILE [READ-ADDRESS]\n", argv[0]);
        return 2;
    }
    const char *address = argv[1];
    const char *mcu = argv[2];
    const char *image = argv[3];
    const uint32_t readAddress = argc == 5 ? (uint32_t)strtoul(argv[4], NULL, 0) : 0x08000000u;

    DelphiInitializeHalvane();
    printf("Minimum probe firmware: %s\n", GetMinimumRequiredFirmwareVersion());
    SetUpdateCallback(showProgress);

    if (report("CreateTarget", CreateTarget(mcu)) == 63)
        printf("note: this engine has no target family for %s yet; the target steps below "
               "report why they cannot run\n",
               mcu);

    report("Scan_SetSpecificAddress", Scan_SetSpecificAddress(address));
    const int found = Scan_GetDevices();
    printf("Scan_GetDevices: %d\n", found);
    for (int i = 0; i < found; ++i) {
        char device[BRISKTAP_DEVICE_TEXT_SIZE];
        if (Scan_ReadDeviceFromList((uint32_t)i, device) == 0)
            printf("  %d: %s\n", i, device);
    }
    if (found < 1) {
        printf("No probe found.\n");
        DelphiDeInitializeHalvane();
        return 1;
    }
    report("Scan_SelectDeviceFromList", Scan_SelectDeviceFromList(0));
    if (report("ConnectDevice", ConnectDevice(1)) != 0) {
        DelphiDeInitializeHalvane();
        return g_firstFailure;
    }

    report("LockTargetInterface(1)", LockTargetInterface(1));
    report("SetClock", SetClock("1 MHz"));
    report("ConnectToTarget", ConnectToTarget("SWD", "Normal", "Programming"));
    report("WriteChip", WriteChip(image, 0));
    bool verified = false;
    report("VerifyChip", VerifyChip(image, &verified, 0));
    printf("verified: %s\n", verified ? "yes" : "no");
    uint8_t bytes[16];
    if (report("ReadMemory", ReadMemory(readAddress, bytes, sizeof bytes, 0)) == 0) {
        printf("  %08lx:", (unsigned long)readAddress);
        for (size_t i = 0; i < sizeof bytes; ++i)
            printf(" %02x", bytes[i]);
        printf("\n");
    }
    report("DisconnectFromTarget", DisconnectFromTarget());
    report("LockTargetInterface(0)", LockTargetInterface(0));
    report("DisconnectDevice", DisconnectDevice());

    DelphiDeInitializeHalvane();
    return g_firstFailure;
}
