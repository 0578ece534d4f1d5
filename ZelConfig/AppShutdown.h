#pragma once
// The orderly end of the program, after the message loop returned.

// Asks every connection to stop, then stops and joins them one by one, so
// that no thread waits for another's join before being told to end.
void stopAllConnections();

// The dated exit line of the application log, followed by an empty line.
void logApplicationExit(int exitCode);
