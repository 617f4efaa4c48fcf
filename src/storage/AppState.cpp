/*
 * Defines the program-wide session globals; CurrentUser starts with empty fields.
 */
#include "storage/AppState.h"

TUser CurrentUser;
bool DBPwdEmpty = false;
