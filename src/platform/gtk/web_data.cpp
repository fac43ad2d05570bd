#include "platform/gtk/web_data.h"

#include <string>

namespace zaltor::platform::gtk {

WebKitWebContext* make_web_context(const shell::WebPlatformConfig& web) {
    if (web.data_dir.empty()) return webkit_web_context_get_default();
    const std::string cache = web.cache_dir.empty() ? web.data_dir + "/cache" : web.cache_dir;
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", web.data_dir.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr));
    // Without a persistent store the engine keeps cookies in memory only: each start would
    // lose them, a one-year cookie included.
    const std::string cookies = web.data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return context;
}

}  // namespace zaltor::platform::gtk
