/*
 * Chooses the cluster service: KubeSvc for a real run, none for demo.
 */
#include "cluster_service.hpp"

#include "kube_svc.hpp"

namespace corvane {

std::unique_ptr<KubeSvcImpl> make_cluster_service(bool demo) {
    if (!demo) return std::make_unique<KubeSvc>();
    return nullptr;
}

}  // namespace corvane
