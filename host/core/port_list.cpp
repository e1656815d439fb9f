/*
 * Keeps at most one row per user id and calls the observer when a row is added, removed or
 * updated.
 */
#include "port_list.h"

#include <algorithm>

void PortList::Add(DWORD userId, const std::string& connection) {
    // A user added again goes to the end, with plugin and user back at "None".
    std::erase_if(m_rows, [&](const Row& r) { return r.userId == userId; });
    m_rows.push_back(Row{userId, connection});
    Changed();
}

void PortList::Remove(DWORD userId) {
    // An unknown id erases nothing, so the observer is not called.
    if (std::erase_if(m_rows, [&](const Row& r) { return r.userId == userId; })) Changed();
}

void PortList::Update(DWORD userId, const std::string& plugin, const std::string& user) {
    for (Row& row : m_rows) {
        if (row.userId == userId) {
            row.plugin = plugin;
            row.user = user;
            Changed();
        }
    }
}

const PortList::Row* PortList::Find(DWORD userId) const {
    for (const Row& row : m_rows) {
        if (row.userId == userId) return &row;
    }
    return nullptr;
}
