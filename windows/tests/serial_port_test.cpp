// CSerialPort under Wine: a closed object, ports that cannot open, and a port backed by a pty.
#include <gtest/gtest.h>

#include <windows.h>

#include "serial_port.h"

namespace {

// The CMake fixture links this port to /dev/ptmx: every open is a fresh pty with no reader.
constexpr int PTY_PORT = 15;
// Mapped by the prefix but linked to nothing while this test runs.
constexpr int MISSING_PORT = 13;

int open_port(CSerialPort& port, int number)
{
    return port.OpenPort(number, 9600, 8, ONESTOPBIT, NOPARITY, 1024, 1024);
}

}  // namespace

TEST(SerialPort, ClosedObjectDoesNothing)
{
    CSerialPort port;
    char received = 0;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_EQ(port.ReadBytes(&received, 1), 0);
    EXPECT_EQ(port.WriteBytes("x", 1), 0);
    EXPECT_EQ(port.ClosePort(), 1);
    EXPECT_EQ(port.ClosePort(), 1);
}

TEST(SerialPort, OpenFailureLeavesNoPortOpen)
{
    for (int number : {0, 256, -1, MISSING_PORT}) {
        SCOPED_TRACE(number);
        CSerialPort port;
        ASSERT_EQ(open_port(port, PTY_PORT), 1);
        EXPECT_EQ(open_port(port, number), 0);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST(SerialPort, OpenPortWritesAndNeverWaitsToRead)
{
    CSerialPort port;
    // Baud 0, 9 data bits, stop-bit code 5 and parity code 7 are normalised, not refused.
    ASSERT_EQ(port.OpenPort(PTY_PORT, 0, 9, 5, 7, 1024, 1024), 1);
    EXPECT_TRUE(port.IsOpen());

    EXPECT_EQ(port.WriteBytes("\x12\x34\x56", 3), 1);  // the success flag, not the count
    EXPECT_EQ(port.BytesWaiting(), 0);
    char buffer[16];
    // Nothing will ever arrive: a read that waited for bytes would hang here until the test's
    // time-out.
    EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer), 0);

    EXPECT_EQ(port.ClosePort(), 1);
    EXPECT_FALSE(port.IsOpen());
}
