#include "cluster_service.hpp"

namespace corvane {

std::unique_ptr<KubeSvcImpl> make_cluster_service(bool demo) {
    (void)demo;
    return nullptr;
}

}  // namespace corvane
