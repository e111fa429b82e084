// What a whole-file check of a packet is for and what it found: the words shared by the owner of
// a packet's files (packet_files.h), which runs the check, and the run and its failure policy,
// which act on the result.
#pragma once

// What a whole-file check is for.
enum class CheckPurpose {
    ExistingFinalFile,  // a final file found at the start: booked, or removed and fetched
    FinishedTransfer,   // a finished partial file: moved to its final name, then compared
};

// What a whole-file check found.
enum class FileCheck {
    Matches,
    Differs,     // an existing final file that differs has been removed
    Held,        // another program kept the file to move or remove for the whole wait
    CannotMove,  // the finished partial file is still there but cannot take its final name
    Cut,         // a cut stopped it before it decided anything (never reported to the owner)
};
