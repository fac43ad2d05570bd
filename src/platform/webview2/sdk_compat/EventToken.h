// The one type WebView2.h takes from the Windows SDK's EventToken.h, which MinGW-w64 does not
// ship: the token an add_* event registration returns and its remove_* call takes back.
#pragma once

typedef struct EventRegistrationToken {
    __int64 value;
} EventRegistrationToken;
