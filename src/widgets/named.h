#pragma once
// Makes a control with its objectName, the name the window, the policies and the tests know it by.
#include <QString>

#include <utility>

namespace kv {

template <typename W, typename... A>
W *named(const char *name, A &&...args)
{
    auto *w = new W(std::forward<A>(args)...);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace kv
