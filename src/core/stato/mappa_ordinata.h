#pragma once
// A string-keyed map that remembers insertion order: a replaced value keeps the place of its
// key's first insertion, a key removed and added again goes to the end. Lookups are hashed;
// removals leave a hole that is compacted away once holes outnumber the live entries.
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace olmavanti {

// Hash that lets string_view look up std::string keys without a copy.
struct HashTesto {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename V>
class MappaOrdinata {
    struct Posto {
        std::string chiave;
        std::optional<V> valore;  // empty: a removed entry, skipped by iteration
    };

public:
    // Iterates (key, value) pairs in insertion order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<const std::string&, const V&>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        reference operator*() const { return {_it->chiave, *_it->valore}; }
        const_iterator& operator++() {
            ++_it;
            _salta();
            return *this;
        }
        const_iterator operator++(int) {
            auto t = *this;
            ++*this;
            return t;
        }
        bool operator==(const const_iterator& o) const { return _it == o._it; }

    private:
        friend class MappaOrdinata;
        using Base = typename std::vector<Posto>::const_iterator;
        const_iterator(Base it, Base fine) : _it(it), _fine(fine) { _salta(); }
        void _salta() {
            while (_it != _fine && !_it->valore) ++_it;
        }
        Base _it{}, _fine{};
    };

    const_iterator begin() const { return {_posti.begin(), _posti.end()}; }
    const_iterator end() const { return {_posti.end(), _posti.end()}; }
    std::size_t size() const { return _indice.size(); }
    bool empty() const { return _indice.empty(); }

    const V* trova(std::string_view chiave) const {
        auto it = _indice.find(chiave);
        return it == _indice.end() ? nullptr : &*_posti[it->second].valore;
    }
    bool contiene(std::string_view chiave) const { return trova(chiave) != nullptr; }

    // Inserts or replaces (keeping the place of a key already present).
    void metti(const std::string& chiave, V valore) {
        auto it = _indice.find(chiave);
        if (it != _indice.end()) {
            _posti[it->second].valore = std::move(valore);
            return;
        }
        _indice.emplace(chiave, _posti.size());
        _posti.push_back({chiave, std::move(valore)});
    }

    // Mutable access to a present value (nullptr when absent).
    V* modifica(std::string_view chiave) {
        auto it = _indice.find(chiave);
        return it == _indice.end() ? nullptr : &*_posti[it->second].valore;
    }

    // Calls f(value&) on every present value, in order.
    template <typename F>
    void modificaTutti(F&& f) {
        for (auto& p : _posti)
            if (p.valore) f(*p.valore);
    }

    bool togli(std::string_view chiave) {
        auto it = _indice.find(chiave);
        if (it == _indice.end()) return false;
        _posti[it->second].valore.reset();
        _indice.erase(it);
        if (_posti.size() > 16 && _posti.size() > 2 * _indice.size()) _compatta();
        return true;
    }

    // The keys, in order.
    std::vector<std::string> chiavi() const {
        std::vector<std::string> k;
        k.reserve(size());
        for (const auto& p : _posti)
            if (p.valore) k.push_back(p.chiave);
        return k;
    }

    // Same entries in the same order.
    friend bool operator==(const MappaOrdinata& a, const MappaOrdinata& b) {
        if (a.size() != b.size()) return false;
        auto i = a.begin(), j = b.begin();
        for (; i != a.end(); ++i, ++j) {
            if ((*i).first != (*j).first || !((*i).second == (*j).second)) return false;
        }
        return true;
    }

private:
    void _compatta() {
        std::vector<Posto> vivi;
        vivi.reserve(_indice.size());
        for (auto& p : _posti)
            if (p.valore) vivi.push_back(std::move(p));
        _posti = std::move(vivi);
        for (std::size_t i = 0; i < _posti.size(); ++i) _indice[_posti[i].chiave] = i;
    }

    std::vector<Posto> _posti;
    std::unordered_map<std::string, std::size_t, HashTesto, std::equal_to<>> _indice;
};

}  // namespace olmavanti
