#pragma once

#include "session/store_texts.h"

namespace kl {
// What the login screen says on its status line.

namespace login_texts {
inline constexpr const char* UsernameEmpty = "Username field is empty";
inline constexpr const char* PasswordEmpty = "Password field is empty";
inline constexpr const char* PasswordsDiffer = "Passwords do not match";
inline constexpr const char* MainMenu = "Connecting...";
inline constexpr const char* WrongPassword = "Wrong Password";
// The automatic login of a profile that remembered no owner key, on a store that shows the
// account's password only to its owner: the player types the password once.
inline constexpr const char* PasswordNeeded = "Please enter your password";
inline constexpr const char* NoSuchUser = "User does not exist\nor Internet Problem";
inline constexpr const char* UsernameTaken = "Username already exists";
// The store did not answer (no connection, a time-out, an error status): the screen tries
// again by itself, and the line goes once the store answers.
inline constexpr const char* StoreUnreachable = kStoreUnreachable;
// The password hash could not be made (out of memory).
inline constexpr const char* HashFailed = "Could not secure the password\nPlease try again";

// Captions of the button that switches between the forms: it names the other form.
inline constexpr const char* ToRegister = "Register";
inline constexpr const char* ToLogin = "Login";
}  // namespace login_texts

}  // namespace kl
