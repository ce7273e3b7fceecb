#pragma once
// The calling thread's last system error, and the system's texts for error
// codes.
//
// errno changes with nearly every library call, so what a script reads long
// after a failure would be noise. The program's own operating-system calls
// that scripts reach (starting programs, printing, shortcuts) therefore keep
// the errno value of their last failure here, per thread, the way the
// platform's last-error value works elsewhere: a success leaves it alone.
#include <cstdint>
#include <string>

namespace orv {

// The code the calling thread's last failed system call kept; 0 when none
// failed on this thread yet.
std::int32_t LastSystemError() noexcept;
void SetLastSystemError(std::int32_t code) noexcept;

// The system's message for an errno value without trailing blanks, line
// breaks and full stops ("No such file or directory" for 2); empty when the
// system has no text of its own for the code.
std::string SystemErrorMessage(std::int32_t code);

}  // namespace orv
