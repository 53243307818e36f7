/*
 * Keeps the class records in one constant table and hands it out with a count computed from the
 * array's size, so an added row is counted without further change.
 */
#include "windows_client/WinDrvClasses.h"

#include "windows_client/PCSaveGameDevice.h"
#include "windows_client/WindowsClient.h"
#include "windows_client/WindowsViewport.h"

namespace
{
const FNativeClassRow WinDrvRows[] = {
    NativeClassRow<UWindowsClient>(0, &UWindowsClient::StaticConstructor),
    NativeClassRow<UWindowsViewport, UClient>(0),
    NativeClassRow<UPCSaveGameDevice>(0),
};
} // namespace

const FNativeClassRow* GetWinDrvNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(WinDrvRows) / sizeof(WinDrvRows[0]));
    return WinDrvRows;
}
