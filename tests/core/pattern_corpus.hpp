/*
 * Supplies a hand-labelled corpus of log lines as one compile-time string, so inferred columns can
 * be checked against marked answers. Blocks start at lines beginning with "== " and are separated
 * by blank lines. Removing every marker from a line leaves the raw log line, and the markers
 * themselves give the expected columns. No parsing happens here. A reader must handle nested
 * parts, unmarked constant text, and lines that lack a stamp, level or message. For example, the
 * heartbeat line in the security-events block ends at its last "|" with no message part.
 */
#pragma once
// Loggers met in clusters, each with 3 to 5 lines of its own, and what a sensible column set reads
// from them, written by hand. "== " starts a logger (its name says what it is). Each line marks its
// parts: ⟦S:…⟧ the time stamp (one column, or a date and a time of day in two), ⟦L:…⟧ the level
// (a Level column, which holds nothing but levels), ⟦F:…⟧ a header field (a column of its own;
// brackets or quotation marks around it may come along), ⟦M:…⟧ the free message (its first words
// may have columns of their own, the rest is in Message). A part with parts marked inside may be
// read whole or as those parts. Text outside the marks (keys, separators, constant words) needs no
// column. "⇥" stands for a tab.
#include <string_view>

// The "corpus" raw-string delimiter is needed because samples contain )" (as in revision=...)" in
// the metrics block), which would end a plain R"( literal early. The text starts and ends with a
// newline, so splitting on newlines gives empty first and last pieces. In ⟦F:⟦F:systemd⟧[⟦F:1⟧]⟧
// the nesting depth runs 1,2,1,2,1,0, so an outer part ends at the mark that brings depth back to
// zero, not at the first ⟧. With UTF-8 narrow strings, ⟦, ⟧ and ⇥ are three bytes each and must be
// matched as substrings. The ⇥ is a glyph, not a tab byte.
inline constexpr std::string_view kPatternCorpus = R"corpus(
== container runtime log file (CRI), partial and full lines
⟦S:2024-03-12T14:22:01.123456789Z⟧ ⟦F:stdout⟧ ⟦F:F⟧ ⟦M:Starting server on :8080⟧
⟦S:2024-03-12T14:22:01.456789012Z⟧ ⟦F:stderr⟧ ⟦F:F⟧ ⟦M:panic: runtime error: invalid memory address or nil pointer dereference⟧
⟦S:2024-03-12T14:22:02.000000001Z⟧ ⟦F:stdout⟧ ⟦F:P⟧ ⟦M:Loading the catalogue of 12000 items from⟧
⟦S:2024-03-12T14:22:02.5Z⟧ ⟦F:stdout⟧ ⟦F:F⟧ ⟦M:ok⟧

== journal, short-full output with a weekday
⟦S:Tue 2024-03-12 14:22:01 UTC⟧ ⟦F:node-1⟧ ⟦F:⟦F:systemd⟧[⟦F:1⟧]⟧: ⟦M:Started Kubernetes Kubelet.⟧
⟦S:Tue 2024-03-12 14:22:03 UTC⟧ ⟦F:node-1⟧ ⟦F:kernel⟧: ⟦M:eth0: Link is Up - 10Gbps/Full - flow control off⟧
⟦S:Wed 2024-03-13 00:00:02 UTC⟧ ⟦F:node-2⟧ ⟦F:⟦F:sshd⟧[⟦F:4821⟧]⟧: ⟦M:Accepted publickey for core from 10.0.0.5 port 52144 ssh2⟧
⟦S:Wed 2024-03-13 00:10:00 UTC⟧ ⟦F:node-1⟧ ⟦F:⟦F:containerd⟧[⟦F:812⟧]⟧: ⟦M:shim disconnected⟧

== journal, short-precise output
⟦S:Mar 12 14:22:01.123456⟧ ⟦F:node-1⟧ ⟦F:⟦F:systemd⟧[⟦F:1⟧]⟧: ⟦M:Starting containerd container runtime...⟧
⟦S:Mar 12 14:22:01.234567⟧ ⟦F:node-1⟧ ⟦F:⟦F:containerd⟧[⟦F:812⟧]⟧: ⟦M:loading plugin "io.containerd.grpc.v1.cri"...⟧
⟦S:Mar 12 14:22:05.000001⟧ ⟦F:node-1⟧ ⟦F:kernel⟧: ⟦M:IPv6: ADDRCONF(NETDEV_CHANGE): cali1a2b3c4d5e6: link becomes ready⟧
⟦S:Mar  3 09:00:00.999999⟧ ⟦F:node-1⟧ ⟦F:⟦F:systemd-logind⟧[⟦F:733⟧]⟧: ⟦M:New session 42 of user core.⟧

== journal, short-monotonic output
[    ⟦S:5.123456⟧] ⟦F:node-1⟧ ⟦F:kernel⟧: ⟦M:Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)⟧
[   ⟦S:12.345678⟧] ⟦F:node-1⟧ ⟦F:⟦F:systemd⟧[⟦F:1⟧]⟧: ⟦M:Started Journal Service.⟧
[  ⟦S:310.000123⟧] ⟦F:node-1⟧ ⟦F:⟦F:kubelet⟧[⟦F:1234⟧]⟧: ⟦M:Flag --container-runtime has been deprecated, will be removed in 1.27⟧
[ ⟦S:1203.456789⟧] ⟦F:node-1⟧ ⟦F:⟦F:containerd⟧[⟦F:812⟧]⟧: ⟦M:shim disconnected⟧

== kernel ring buffer
[    ⟦S:0.000000⟧] ⟦M:Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) (gcc-12 (Debian 12.2.0-14) 12.2.0)⟧
[    ⟦S:2.345678⟧] ⟦M:EXT4-fs (sda1): mounted filesystem with ordered data mode. Quota mode: none.⟧
[ ⟦S:1234.567890⟧] ⟦M:IPv6: ADDRCONF(NETDEV_CHANGE): cali1a2b3c4d5e6: link becomes ready⟧
[ ⟦S:4321.000001⟧] ⟦M:Memory cgroup out of memory: Killed process 4821 (java) total-vm:8123456kB, anon-rss:2097152kB⟧

== kernel ring buffer with readable stamps
[⟦S:Tue Mar 12 14:22:01 2024⟧] ⟦M:eth0: renamed from veth1a2b3c⟧
[⟦S:Tue Mar 12 14:22:05 2024⟧] ⟦M:cni0: port 3(veth1a2b3c) entered forwarding state⟧
[⟦S:Wed Mar 13 02:00:00 2024⟧] ⟦M:nfs: server 10.0.0.20 not responding, still trying⟧
[⟦S:Wed Mar 13 02:00:31 2024⟧] ⟦M:java invoked oom-killer: gfp_mask=0xcc0(GFP_KERNEL), order=0, oom_score_adj=999⟧

== kernel audit records
type=⟦F:SYSCALL⟧ msg=audit(⟦S:1710253321.123⟧:⟦F:4821⟧): ⟦M:arch=c000003e syscall=59 success=yes exit=0 ppid=812 pid=4821 auid=1000 uid=0 comm="bash" exe="/usr/bin/bash" key=(null)⟧
type=⟦F:USER_LOGIN⟧ msg=audit(⟦S:1710253322.456⟧:⟦F:4822⟧): ⟦M:pid=4830 uid=0 auid=1000 ses=3 msg='op=login id=1000 exe="/usr/sbin/sshd" hostname=10.0.0.9 addr=10.0.0.9 terminal=ssh res=success'⟧
type=⟦F:CWD⟧ msg=audit(⟦S:1710253321.123⟧:⟦F:4821⟧): ⟦M:cwd="/root"⟧
type=⟦F:PROCTITLE⟧ msg=audit(⟦S:1710253321.123⟧:⟦F:4821⟧): ⟦M:proctitle=2F7573722F62696E2F62617368⟧

== router syslog, a mark before the stamp and a colon after it
*⟦S:Mar  1 18:46:11.123⟧: %⟦F:⟦F:SYS⟧-⟦F:5⟧-⟦F:CONFIG_I⟧⟧: ⟦M:Configured from console by vty0 (10.0.0.1)⟧
*⟦S:Mar  1 18:47:02.456⟧: %⟦F:⟦F:LINEPROTO⟧-⟦F:5⟧-⟦F:UPDOWN⟧⟧: ⟦M:Line protocol on Interface GigabitEthernet0/1, changed state to up⟧
*⟦S:Mar  1 18:47:02.459⟧: %⟦F:⟦F:LINK⟧-⟦F:3⟧-⟦F:UPDOWN⟧⟧: ⟦M:Interface GigabitEthernet0/1, changed state to up⟧
*⟦S:Mar 11 19:02:13.001⟧: %⟦F:⟦F:SEC_LOGIN⟧-⟦F:4⟧-⟦F:LOGIN_FAILED⟧⟧: ⟦M:Login failed [user: admin] [Source: 10.0.0.9] [localport: 22] at 19:02:13 UTC Mon Mar 11 2024⟧

== mail server log file, a level after the service
⟦S:Mar 12 14:22:01⟧ ⟦F:master⟧: ⟦L:Info⟧: ⟦M:Dovecot v2.3.19.1 (9b53102964) starting up for imap, lmtp⟧
⟦S:Mar 12 14:22:05⟧ ⟦F:imap-login⟧: ⟦L:Info⟧: ⟦M:Login: user=<alice>, method=PLAIN, rip=10.0.0.9, lip=10.0.0.2, mpid=812, TLS⟧
⟦S:Mar 12 14:23:10⟧ ⟦F:⟦F:imap⟧(⟦F:alice⟧)<⟦F:812⟧><⟦F:a1B2c3D4e5F6⟧>⟧: ⟦L:Info⟧: ⟦M:Disconnected: Logged out in=123 out=4567⟧
⟦S:Mar 12 14:25:00⟧ ⟦F:auth⟧: ⟦L:Error⟧: ⟦M:ldap(alice,10.0.0.9): Connection appears to be hanging, reconnecting⟧

== metrics agent, levels as marks
⟦S:2024-03-12T14:22:01Z⟧ ⟦L:I⟧! ⟦M:Starting Telegraf 1.29.5 brought to you by InfluxData the makers of InfluxDB⟧
⟦S:2024-03-12T14:22:01Z⟧ ⟦L:I⟧! ⟦M:Loaded inputs: cpu disk kubernetes mem⟧
⟦S:2024-03-12T14:22:11Z⟧ ⟦L:W⟧! [⟦F:outputs.influxdb_v2⟧] ⟦M:When writing to [http://influxdb:8086]: Post "http://influxdb:8086/api/v2/write": dial tcp 10.96.0.12:8086: connect: connection refused⟧
⟦S:2024-03-12T14:22:20Z⟧ ⟦L:E⟧! [⟦F:inputs.kubernetes⟧] ⟦M:Error in plugin: error making HTTP request to "https://10.0.0.5:10250/stats/summary": 401 Unauthorized⟧
⟦S:2024-03-12T14:22:30Z⟧ ⟦L:D⟧! [⟦F:outputs.influxdb_v2⟧] ⟦M:Wrote batch of 120 metrics in 12.345ms⟧

== Python logger with pipes and its own level words
⟦S:2024-03-12 14:22:01.123⟧ | ⟦L:INFO⟧     | ⟦F:⟦F:app.main⟧:⟦F:startup⟧:⟦F:42⟧⟧ - ⟦M:Application started⟧
⟦S:2024-03-12 14:22:02.456⟧ | ⟦L:SUCCESS⟧  | ⟦F:⟦F:app.db⟧:⟦F:connect⟧:⟦F:17⟧⟧ - ⟦M:Connected to postgres at 10.0.0.5:5432⟧
⟦S:2024-03-12 14:22:05.789⟧ | ⟦L:WARNING⟧  | ⟦F:⟦F:app.api.routes⟧:⟦F:get_user⟧:⟦F:88⟧⟧ - ⟦M:User 42 not found⟧
⟦S:2024-03-12 14:22:09.001⟧ | ⟦L:ERROR⟧    | ⟦F:⟦F:__main__⟧:⟦F:<module>⟧:⟦F:12⟧⟧ - ⟦M:Unhandled exception in worker⟧

== Ruby job processor, job tokens before the level
⟦S:2024-03-12T14:22:01.123Z⟧ ⟦F:7⟧ ⟦F:TID-⟦F:ovx9k3j0c⟧⟧ ⟦F:HardWorker⟧ ⟦F:JID-⟦F:b4a5c6d7e8f9a0b1c2d3e4f5⟧⟧ ⟦L:INFO⟧: ⟦M:start⟧
⟦S:2024-03-12T14:22:03.456Z⟧ ⟦F:7⟧ ⟦F:TID-⟦F:ovx9k3j0c⟧⟧ ⟦F:HardWorker⟧ ⟦F:JID-⟦F:b4a5c6d7e8f9a0b1c2d3e4f5⟧⟧ ⟦L:INFO⟧: ⟦M:done: 2.333 sec⟧
⟦S:2024-03-12T14:22:04.000Z⟧ ⟦F:7⟧ ⟦F:TID-⟦F:ovx9k1a2b⟧⟧ ⟦L:INFO⟧: ⟦M:Booting Sidekiq 5.2.10 with redis options {:url=>"redis://redis:6379/0"}⟧
⟦S:2024-03-12T14:22:05.789Z⟧ ⟦F:7⟧ ⟦F:TID-⟦F:ovx9k3j0c⟧⟧ ⟦F:MailerWorker⟧ ⟦F:JID-⟦F:0a1b2c3d4e5f6a7b8c9d0e1f⟧⟧ ⟦L:WARN⟧: ⟦M:Net::ReadTimeout: Net::ReadTimeout⟧

== Go web framework's debug access lines
[GIN] ⟦S:2024/03/12 - 14:22:01⟧ | ⟦F:200⟧ |    ⟦F:1.234567ms⟧ |        ⟦F:10.0.0.1⟧ | ⟦F:GET⟧      "⟦F:/ping⟧"
[GIN] ⟦S:2024/03/12 - 14:22:02⟧ | ⟦F:201⟧ |   ⟦F:12.345678ms⟧ |     ⟦F:10.244.1.17⟧ | ⟦F:POST⟧     "⟦F:/api/v1/orders⟧"
[GIN] ⟦S:2024/03/12 - 14:22:03⟧ | ⟦F:404⟧ |         ⟦F:2.1µs⟧ |     ⟦F:2001:db8::7⟧ | ⟦F:GET⟧      "⟦F:/favicon.ico⟧"
[GIN] ⟦S:2024/03/12 - 14:22:04⟧ | ⟦F:500⟧ |  ⟦F:1.002345678s⟧ |        ⟦F:10.0.0.1⟧ | ⟦F:DELETE⟧   "⟦F:/api/v1/orders/42⟧"

== Go web framework's access logger, fields between pipes
⟦S:14:22:01⟧ | ⟦F:200⟧ |     ⟦F:1.2345ms⟧ |        ⟦F:10.0.0.1⟧ | ⟦F:GET⟧     | ⟦F:/api/users⟧      | ⟦M:-⟧
⟦S:14:22:02⟧ | ⟦F:404⟧ |       ⟦F:45.1µs⟧ |      ⟦F:10.244.3.9⟧ | ⟦F:GET⟧     | ⟦F:/favicon.ico⟧    | ⟦M:Cannot GET /favicon.ico⟧
⟦S:14:22:03⟧ | ⟦F:201⟧ |    ⟦F:12.0045ms⟧ |        ⟦F:10.0.0.1⟧ | ⟦F:POST⟧    | ⟦F:/api/orders⟧     | ⟦M:-⟧
⟦S:14:22:04⟧ | ⟦F:500⟧ |    ⟦F:1.203456s⟧ |      ⟦F:10.244.3.9⟧ | ⟦F:DELETE⟧  | ⟦F:/api/orders/7⟧   | ⟦M:sql: database is closed⟧

== Node debug output without a terminal, namespaces with colons
⟦S:2024-03-12T14:22:01.123Z⟧ ⟦F:express:router⟧ ⟦M:dispatching GET /api/users⟧
⟦S:2024-03-12T14:22:01.124Z⟧ ⟦F:express:router:layer⟧ ⟦M:new /⟧
⟦S:2024-03-12T14:22:01.125Z⟧ ⟦F:express:router⟧ ⟦M:query  : /api/users⟧
⟦S:2024-03-12T14:22:02.001Z⟧ ⟦F:socket.io:server⟧ ⟦M:incoming connection with id Xa1b2C3d4E5f⟧

== Kafka operator, the logger with its line number
⟦S:2024-03-12 14:22:01⟧ ⟦L:INFO⟧  ⟦F:⟦F:Main⟧:⟦F:124⟧⟧ - ⟦M:ClusterOperator 0.40.0 is starting⟧
⟦S:2024-03-12 14:22:05⟧ ⟦L:INFO⟧  ⟦F:⟦F:ClusterOperator⟧:⟦F:102⟧⟧ - ⟦M:Creating ClusterOperator for namespace kafka⟧
⟦S:2024-03-12 14:22:09⟧ ⟦L:WARN⟧  ⟦F:⟦F:AbstractOperator⟧:⟦F:516⟧⟧ - ⟦M:Reconciliation #1(watch) Kafka(kafka/my-cluster): Failed to reconcile⟧
⟦S:2024-03-12 14:22:10⟧ ⟦L:DEBUG⟧ ⟦F:⟦F:KafkaReconciler⟧:⟦F:233⟧⟧ - ⟦M:Reconciliation #1(watch) Kafka(kafka/my-cluster): Scaling down⟧

== Java application server, threads named with blanks
⟦S:14:22:01,123⟧ ⟦L:INFO⟧  [⟦F:org.jboss.as.server⟧] (⟦F:ServerService Thread Pool -- 46⟧) ⟦M:WFLYSRV0010: Deployed "app.war" (runtime-name : "app.war")⟧
⟦S:14:22:01,456⟧ ⟦L:INFO⟧  [⟦F:org.jboss.as⟧] (⟦F:Controller Boot Thread⟧) ⟦M:WFLYSRV0025: WildFly Full 31.0.1.Final (WildFly Core 23.0.3.Final) started in 5123ms⟧
⟦S:14:22:05,789⟧ ⟦L:WARN⟧  [⟦F:org.jboss.as.txn⟧] (⟦F:MSC service thread 1-2⟧) ⟦M:WFLYTX0013: The node-identifier attribute on the /subsystem=transactions is set to the default value.⟧
⟦S:14:22:09,001⟧ ⟦L:ERROR⟧ [⟦F:stderr⟧] (⟦F:default task-1⟧) ⟦M:java.lang.NullPointerException⟧

== identity server on a Java runtime
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧  [⟦F:io.quarkus⟧] (⟦F:main⟧) ⟦M:Keycloak 24.0.1 on JVM (powered by Quarkus 3.8.1) started in 5.123s. Listening on: http://0.0.0.0:8080⟧
⟦S:2024-03-12 14:22:01,125⟧ ⟦L:INFO⟧  [⟦F:io.quarkus⟧] (⟦F:main⟧) ⟦M:Profile prod activated.⟧
⟦S:2024-03-12 14:22:09,456⟧ ⟦L:WARN⟧  [⟦F:org.keycloak.events⟧] (⟦F:executor-thread-3⟧) ⟦M:type="LOGIN_ERROR", realmId="a1b2c3", clientId="web", userId="null", ipAddress="10.0.0.9", error="user_not_found", username="bob"⟧
⟦S:2024-03-12 14:22:10,001⟧ ⟦L:ERROR⟧ [⟦F:org.keycloak.services⟧] (⟦F:executor-thread-1⟧) ⟦M:KC-SERVICES0010: Failed to add user 'alice' to realm 'master': user exists⟧

== log pipeline, an optional pipeline bracket
[⟦S:2024-03-12T14:22:01,123⟧][⟦L:INFO⟧ ][⟦F:logstash.javapipeline⟧    ][⟦F:main⟧] ⟦M:Pipeline started {"pipeline.id"=>"main"}⟧
[⟦S:2024-03-12T14:22:01,001⟧][⟦L:INFO⟧ ][⟦F:logstash.runner⟧          ] ⟦M:Starting Logstash {"logstash.version"=>"8.12.2", "jruby.version"=>"jruby 9.4.5.0"}⟧
[⟦S:2024-03-12T14:22:05,456⟧][⟦L:WARN⟧ ][⟦F:logstash.outputs.elasticsearch⟧][⟦F:main⟧] ⟦M:Attempted to resurrect connection to dead ES instance, but got an error {:url=>"http://elasticsearch:9200/"}⟧
[⟦S:2024-03-12T14:22:09,789⟧][⟦L:ERROR⟧][⟦F:logstash.agent⟧           ] ⟦M:Failed to execute action {:action=>LogStash::PipelineAction::Create/pipeline_id:main}⟧

== Node access log in the combined format, IPv6 clients
⟦F:::ffff:10.0.0.7⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:01 +0000⟧] "⟦F:GET⟧ ⟦F:/api/users⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:1234⟧ "⟦F:-⟧" "⟦F:curl/8.5.0⟧"
⟦F:::1⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:02 +0000⟧] "⟦F:GET⟧ ⟦F:/healthz⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:2⟧ "⟦F:-⟧" "⟦F:kube-probe/1.29⟧"
⟦F:::ffff:10.244.2.31⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:03 +0000⟧] "⟦F:POST⟧ ⟦F:/api/login⟧ ⟦F:HTTP/1.1⟧" ⟦F:401⟧ ⟦F:27⟧ "⟦F:https://shop.example.com/login⟧" "⟦F:Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0⟧"
⟦F:::ffff:10.0.0.7⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:04 +0000⟧] "⟦F:GET⟧ ⟦F:/events⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:-⟧ "⟦F:-⟧" "⟦F:okhttp/4.12.0⟧"

== Node access log in the dev format
⟦F:GET⟧ ⟦F:/api/users⟧ ⟦F:200⟧ ⟦F:⟦F:12.345⟧ ms⟧ - ⟦F:1234⟧
⟦F:GET⟧ ⟦F:/favicon.ico⟧ ⟦F:404⟧ ⟦F:⟦F:0.612⟧ ms⟧ - ⟦F:150⟧
⟦F:POST⟧ ⟦F:/api/login⟧ ⟦F:401⟧ ⟦F:⟦F:3.210⟧ ms⟧ - ⟦F:27⟧
⟦F:GET⟧ ⟦F:/events⟧ ⟦F:200⟧ ⟦F:⟦F:1.234⟧ ms⟧ - ⟦F:-⟧

== ASGI server access lines, the client's port its own value (::1 client first)
⟦L:INFO⟧:     ⟦F:::1⟧:⟦F:8000⟧ - "⟦F:GET⟧ ⟦F:/⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦M:OK⟧
⟦L:INFO⟧:     ⟦F:127.0.0.1⟧:⟦F:54321⟧ - "⟦F:GET⟧ ⟦F:/docs⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦M:OK⟧
⟦L:INFO⟧:     ⟦F:10.244.0.1⟧:⟦F:40112⟧ - "⟦F:POST⟧ ⟦F:/items/42⟧ ⟦F:HTTP/1.1⟧" ⟦F:422⟧ ⟦M:Unprocessable Entity⟧
⟦L:INFO⟧:     ⟦F:2001:db8::17⟧:⟦F:61000⟧ - "⟦F:GET⟧ ⟦F:/health⟧ ⟦F:HTTP/1.1⟧" ⟦F:404⟧ ⟦M:Not Found⟧

== security events over syslog, extension keys that differ or are missing
⟦S:Mar 12 14:22:01⟧ ⟦F:fw-01⟧ CEF:⟦F:0⟧|⟦F:Acme Networks⟧|⟦F:Edge Gateway⟧|⟦F:9.1.3⟧|⟦F:100⟧|⟦F:Connection denied⟧|⟦F:5⟧|⟦M:src=10.2.0.14 dst=93.184.216.34 spt=51514 dpt=443 proto=TCP act=deny⟧
⟦S:Mar 12 14:22:07⟧ ⟦F:fw-01⟧ CEF:⟦F:0⟧|⟦F:Acme Networks⟧|⟦F:Edge Gateway⟧|⟦F:9.1.3⟧|⟦F:310⟧|⟦F:Administrator login⟧|⟦F:3⟧|⟦M:suser=root src=10.0.0.9 outcome=success⟧
⟦S:Mar 12 14:23:00⟧ ⟦F:fw-02⟧ CEF:⟦F:0⟧|⟦F:Acme Networks⟧|⟦F:Edge Gateway⟧|⟦F:9.1.3⟧|⟦F:1⟧|⟦F:Heartbeat⟧|⟦F:1⟧|
⟦S:Mar 12 14:23:05⟧ ⟦F:fw-01⟧ CEF:⟦F:0⟧|⟦F:Acme Networks⟧|⟦F:Edge Gateway⟧|⟦F:9.1.3⟧|⟦F:100⟧|⟦F:Connection denied⟧|⟦F:5⟧|⟦M:src=10.2.0.15 dst=10.96.0.10 spt=40001 dpt=53 proto=UDP act=deny msg=DNS to a blocked resolver⟧

== load balancer HTTP log on standard output
⟦F:⟦F:10.0.0.1⟧:⟦F:51514⟧⟧ [⟦S:12/Mar/2024:14:22:01.123⟧] ⟦F:http-in⟧ ⟦F:⟦F:servers⟧/⟦F:web1⟧⟧ ⟦F:0/0/1/12/13⟧ ⟦F:200⟧ ⟦F:512⟧ ⟦F:-⟧ ⟦F:-⟧ ⟦F:----⟧ ⟦F:1/1/0/0/0⟧ ⟦F:0/0⟧ "⟦F:GET⟧ ⟦F:/index.html⟧ ⟦F:HTTP/1.1⟧"
⟦F:⟦F:10.244.1.9⟧:⟦F:40022⟧⟧ [⟦S:12/Mar/2024:14:22:02.456⟧] ⟦F:https-in~⟧ ⟦F:⟦F:api⟧/⟦F:api-2⟧⟧ ⟦F:0/0/3/145/148⟧ ⟦F:201⟧ ⟦F:87⟧ ⟦F:-⟧ ⟦F:-⟧ ⟦F:----⟧ ⟦F:4/4/1/1/0⟧ ⟦F:0/0⟧ "⟦F:POST⟧ ⟦F:/api/orders⟧ ⟦F:HTTP/1.1⟧"
⟦F:⟦F:10.0.0.7⟧:⟦F:33012⟧⟧ [⟦S:12/Mar/2024:14:22:05.001⟧] ⟦F:http-in⟧ ⟦F:⟦F:servers⟧/⟦F:<NOSRV>⟧⟧ ⟦F:-1/-1/-1/-1/0⟧ ⟦F:503⟧ ⟦F:217⟧ ⟦F:-⟧ ⟦F:-⟧ ⟦F:SC--⟧ ⟦F:2/2/0/0/0⟧ ⟦F:0/0⟧ "⟦F:GET⟧ ⟦F:/⟧ ⟦F:HTTP/1.1⟧"
⟦F:⟦F:10.0.0.1⟧:⟦F:51520⟧⟧ [⟦S:12/Mar/2024:14:22:09.789⟧] ⟦F:http-in⟧ ⟦F:⟦F:servers⟧/⟦F:web2⟧⟧ ⟦F:0/0/0/5002/5002⟧ ⟦F:504⟧ ⟦F:194⟧ ⟦F:-⟧ ⟦F:-⟧ ⟦F:sH--⟧ ⟦F:1/1/0/0/0⟧ ⟦F:0/0⟧ "⟦F:GET⟧ ⟦F:/slow⟧ ⟦F:HTTP/1.1⟧"

== load balancer TCP log on standard output
⟦F:⟦F:10.0.0.1⟧:⟦F:51514⟧⟧ [⟦S:12/Mar/2024:14:22:01.123⟧] ⟦F:fe_db⟧ ⟦F:⟦F:be_db⟧/⟦F:pg-0⟧⟧ ⟦F:1/0/5023⟧ ⟦F:1024⟧ ⟦F:--⟧ ⟦F:2/2/1/1/0⟧ ⟦F:0/0⟧
⟦F:⟦F:10.244.2.8⟧:⟦F:39001⟧⟧ [⟦S:12/Mar/2024:14:22:03.456⟧] ⟦F:fe_db⟧ ⟦F:⟦F:be_db⟧/⟦F:pg-1⟧⟧ ⟦F:1/1/60012⟧ ⟦F:38211⟧ ⟦F:cD⟧ ⟦F:3/3/2/1/0⟧ ⟦F:0/0⟧
⟦F:⟦F:10.0.0.9⟧:⟦F:51000⟧⟧ [⟦S:12/Mar/2024:14:22:09.001⟧] ⟦F:fe_redis⟧ ⟦F:⟦F:be_redis⟧/⟦F:<NOSRV>⟧⟧ ⟦F:-1/-1/0⟧ ⟦F:0⟧ ⟦F:SC⟧ ⟦F:1/1/0/0/0⟧ ⟦F:0/0⟧

== Python WSGI server's error log
[⟦S:2024-03-12 14:22:01 +0000⟧] [⟦F:7⟧] [⟦L:INFO⟧] ⟦M:Starting gunicorn 21.2.0⟧
[⟦S:2024-03-12 14:22:01 +0000⟧] [⟦F:7⟧] [⟦L:INFO⟧] ⟦M:Listening at: http://0.0.0.0:8000 (7)⟧
[⟦S:2024-03-12 14:22:01 +0000⟧] [⟦F:12⟧] [⟦L:INFO⟧] ⟦M:Booting worker with pid: 12⟧
[⟦S:2024-03-12 14:23:31 +0000⟧] [⟦F:7⟧] [⟦L:CRITICAL⟧] ⟦M:WORKER TIMEOUT (pid:12)⟧

== Python web framework's development server
[⟦S:12/Mar/2024 14:22:01⟧] "⟦F:GET⟧ ⟦F:/admin/⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:4321⟧
[⟦S:12/Mar/2024 14:22:02⟧] "⟦F:POST⟧ ⟦F:/api/orders/⟧ ⟦F:HTTP/1.1⟧" ⟦F:201⟧ ⟦F:87⟧
[⟦S:12/Mar/2024 14:22:03⟧] "⟦F:GET⟧ ⟦F:/static/app.css⟧ ⟦F:HTTP/1.1⟧" ⟦F:304⟧ ⟦F:0⟧
[⟦S:12/Mar/2024 14:22:04⟧] "⟦F:GET⟧ ⟦F:/missing⟧ ⟦F:HTTP/1.1⟧" ⟦F:404⟧ ⟦F:179⟧

== workflow scheduler's task log, a zone word in the stamp
[⟦S:2024-03-12, 14:22:01 UTC⟧] {⟦F:⟦F:taskinstance.py⟧:⟦F:1157⟧⟧} ⟦L:INFO⟧ - ⟦M:Dependencies all met for dep_context=non-requeueable deps ti=<TaskInstance: etl.load manual__2024-03-12 [queued]>⟧
[⟦S:2024-03-12, 14:22:01 UTC⟧] {⟦F:⟦F:taskinstance.py⟧:⟦F:2193⟧⟧} ⟦L:INFO⟧ - ⟦M:Starting attempt 1 of 3⟧
[⟦S:2024-03-12, 14:22:05 UTC⟧] {⟦F:⟦F:subprocess.py⟧:⟦F:93⟧⟧} ⟦L:INFO⟧ - ⟦M:Output:⟧
[⟦S:2024-03-12, 14:22:09 UTC⟧] {⟦F:⟦F:taskinstance.py⟧:⟦F:2731⟧⟧} ⟦L:ERROR⟧ - ⟦M:Task failed with exception⟧

== Java application framework with the application's name
⟦S:2024-03-12T14:22:01.123Z⟧  ⟦L:INFO⟧ ⟦F:1⟧ --- [⟦F:orders⟧] [           ⟦F:main⟧] ⟦F:c.e.orders.OrdersApplication⟧            : ⟦M:Started OrdersApplication in 3.21 seconds (process running for 3.9)⟧
⟦S:2024-03-12T14:22:05.456Z⟧  ⟦L:WARN⟧ ⟦F:1⟧ --- [⟦F:orders⟧] [⟦F:nio-8080-exec-1⟧] ⟦F:.w.s.m.s.DefaultHandlerExceptionResolver⟧ : ⟦M:Resolved [org.springframework.web.HttpRequestMethodNotSupportedException: Request method 'DELETE' is not supported]⟧
⟦S:2024-03-12T14:22:09.789Z⟧ ⟦L:ERROR⟧ ⟦F:1⟧ --- [⟦F:orders⟧] [⟦F:nio-8080-exec-3⟧] ⟦F:o.a.c.c.C.[.[.[/].[dispatcherServlet]⟧    : ⟦M:Servlet.service() for servlet [dispatcherServlet] threw exception⟧
⟦S:2024-03-12T14:22:10.001Z⟧ ⟦L:DEBUG⟧ ⟦F:1⟧ --- [⟦F:orders⟧] [   ⟦F:scheduling-1⟧] ⟦F:c.e.orders.jobs.OutboxRelay⟧             : ⟦M:Relayed 0 events⟧

== JVM microservice framework's default console
⟦S:14:22:01.123⟧ [⟦F:main⟧] ⟦L:INFO⟧  ⟦F:io.micronaut.runtime.Micronaut⟧ - ⟦M:Startup completed in 512ms. Server Running: http://localhost:8080⟧
⟦S:14:22:02.456⟧ [⟦F:default-nioEventLoopGroup-1-3⟧] ⟦L:DEBUG⟧ ⟦F:i.m.h.server.netty.NettyHttpServer⟧ - ⟦M:Server localhost:8080 Received Request: GET /hello⟧
⟦S:14:22:03.789⟧ [⟦F:io-executor-thread-1⟧] ⟦L:ERROR⟧ ⟦F:i.m.http.server.RouteExecutor⟧ - ⟦M:Unexpected error occurred: Connection refused⟧
⟦S:14:22:04.001⟧ [⟦F:main⟧] ⟦L:WARN⟧  ⟦F:i.m.c.e.DefaultEnvironment⟧ - ⟦M:Unable to load configuration from file application-k8s.yml⟧

== Java logging's oldest layout: elapsed milliseconds and an optional context
⟦S:0⟧ [⟦F:main⟧] ⟦L:INFO⟧  ⟦F:com.example.App⟧  - ⟦M:Starting application⟧
⟦S:153⟧ [⟦F:main⟧] ⟦L:DEBUG⟧ ⟦F:com.example.db.Pool⟧  - ⟦M:Opened 4 connections⟧
⟦S:2210⟧ [⟦F:pool-1-thread-2⟧] ⟦L:WARN⟧  ⟦F:com.example.jobs.Sync⟧  - ⟦M:Retrying after timeout⟧
⟦S:5012⟧ [⟦F:pool-1-thread-1⟧] ⟦L:ERROR⟧ ⟦F:com.example.jobs.Sync⟧ ⟦F:job-42⟧ - ⟦M:Sync failed⟧

== .NET logging library, a context that is (null) or set
⟦S:2024-03-12 14:22:01,123⟧ [⟦F:1⟧] ⟦L:INFO⟧  ⟦F:MyApp.Program⟧ [⟦F:(null)⟧] - ⟦M:Application starting⟧
⟦S:2024-03-12 14:22:02,456⟧ [⟦F:7⟧] ⟦L:DEBUG⟧ ⟦F:MyApp.Data.OrderRepository⟧ [⟦F:req-7f3a⟧] - ⟦M:Loaded 3 orders for customer 42⟧
⟦S:2024-03-12 14:22:03,789⟧ [⟦F:7⟧] ⟦L:WARN⟧  ⟦F:MyApp.Api.OrdersController⟧ [⟦F:req-7f3a⟧] - ⟦M:Order 99 not found⟧
⟦S:2024-03-12 14:22:04,001⟧ [⟦F:.NET ThreadPool Worker⟧] ⟦L:ERROR⟧ ⟦F:MyApp.Jobs.Mailer⟧ [⟦F:(null)⟧] - ⟦M:SMTP connection failed: timeout after 30000 ms⟧

== .NET structured logger's console
[⟦S:14:22:01⟧ ⟦L:INF⟧] ⟦M:Starting web host⟧
[⟦S:14:22:02⟧ ⟦L:INF⟧] ⟦M:Now listening on: http://[::]:8080⟧
[⟦S:14:22:05⟧ ⟦L:WRN⟧] ⟦M:Failed to determine the https port for redirect.⟧
[⟦S:14:22:09⟧ ⟦L:ERR⟧] ⟦M:An unhandled exception has occurred while executing the request.⟧
[⟦S:14:22:10⟧ ⟦L:FTL⟧] ⟦M:Host terminated unexpectedly⟧

== .NET structured logger's file output
⟦S:2024-03-12 14:22:01.123 +00:00⟧ [⟦L:INF⟧] ⟦M:Now listening on: http://[::]:8080⟧
⟦S:2024-03-12 14:22:01.456 +00:00⟧ [⟦L:DBG⟧] ⟦M:Hosting starting⟧
⟦S:2024-03-12 14:22:05.789 +00:00⟧ [⟦L:WRN⟧] ⟦M:Overriding address(es) 'http://+:80'. Binding to endpoints defined via IConfiguration instead.⟧
⟦S:2024-03-12 14:22:09.001 +00:00⟧ [⟦L:ERR⟧] ⟦M:Connection id "0HN1A2B3C4D5E", Request id "0HN1A2B3C4D5E:00000001": An unhandled exception was thrown by the application.⟧

== Rust logger's default format
[⟦S:2024-03-12T14:22:01Z⟧ ⟦L:INFO⟧  ⟦F:my_app::server⟧] ⟦M:listening on 0.0.0.0:8080⟧
[⟦S:2024-03-12T14:22:02Z⟧ ⟦L:DEBUG⟧ ⟦F:hyper::proto::h1::conn⟧] ⟦M:incoming body is content-length (17 bytes)⟧
[⟦S:2024-03-12T14:22:03Z⟧ ⟦L:WARN⟧  ⟦F:my_app::db⟧] ⟦M:slow query: 1.2s⟧
[⟦S:2024-03-12T14:22:04Z⟧ ⟦L:ERROR⟧ ⟦F:my_app⟧] ⟦M:shutting down: connection reset by peer⟧
[⟦S:2024-03-12T14:22:05Z⟧ ⟦L:TRACE⟧ ⟦F:mio::poll⟧] ⟦M:registering event source with poller⟧

== observability pipeline, a target after its spans
⟦S:2024-03-12T14:22:01.123456Z⟧  ⟦L:INFO⟧ ⟦F:vector::app⟧: ⟦M:Log level is enabled. level="info"⟧
⟦S:2024-03-12T14:22:01.234567Z⟧  ⟦L:INFO⟧ ⟦F:source{component_kind="source" component_id=k8s_logs component_type=kubernetes_logs}⟧: ⟦F:vector::internal_events::file::source⟧: ⟦M:Found new file to watch. file=/var/log/pods/default_web-0_a1b2/web/0.log⟧
⟦S:2024-03-12T14:22:05.345678Z⟧  ⟦L:WARN⟧ ⟦F:sink{component_kind="sink" component_id=loki component_type=loki}⟧: ⟦F:vector::sinks::util::retries⟧: ⟦M:Retrying after error. error=Server responded with an error: 429 Too Many Requests⟧
⟦S:2024-03-12T14:22:09.456789Z⟧ ⟦L:ERROR⟧ ⟦F:sink{component_kind="sink" component_id=loki component_type=loki}:request{request_id=12}⟧: ⟦F:vector_common::internal_event::service⟧: ⟦M:Service call failed. No retries or retries exhausted.⟧

== service mesh data-plane proxy, uptime stamps
[     ⟦S:0.001234s⟧]  ⟦L:INFO⟧ ⟦F:ThreadId(01)⟧ ⟦F:linkerd2_proxy⟧: ⟦M:release 2.210.4 (5a910be) by linkerd on 2023-09-13T15:17:53Z⟧
[     ⟦S:0.002345s⟧]  ⟦L:INFO⟧ ⟦F:ThreadId(01)⟧ ⟦F:linkerd2_proxy⟧: ⟦M:Admin interface on 0.0.0.0:4191⟧
[    ⟦S:12.345678s⟧]  ⟦L:WARN⟧ ⟦F:ThreadId(02)⟧ ⟦F:outbound:proxy{addr=10.96.0.12:8080}⟧: ⟦F:linkerd_reconnect⟧: ⟦M:Failed to connect error=connect timed out after 1s⟧
[  ⟦S:3600.000123s⟧]  ⟦L:INFO⟧ ⟦F:ThreadId(01)⟧ ⟦F:inbound:server{port=8080}⟧: ⟦F:linkerd_app_inbound::detect⟧: ⟦M:Handling connection as opaque due to policy⟧

== service mesh control plane, tab-separated with an optional scope
⟦S:2024-03-12T14:22:01.123456Z⟧⇥⟦L:info⟧⇥⟦F:ads⟧⇥⟦M:Push debounce stable[12] 1 for config ServiceEntry/default/ext: 100.2ms since last change, 100.2ms since last push, full=true⟧
⟦S:2024-03-12T14:22:01.234567Z⟧⇥⟦L:info⟧⇥⟦F:ads⟧⇥⟦M:ADS: new connection for node:web-0.default-1⟧
⟦S:2024-03-12T14:22:05.345678Z⟧⇥⟦L:warn⟧⇥⟦F:model⟧⇥⟦M:Service ports for web.default.svc.cluster.local are not named⟧
⟦S:2024-03-12T14:22:06.456789Z⟧⇥⟦L:info⟧⇥⟦M:FLAG: --concurrency="2"⟧
⟦S:2024-03-12T14:22:09.567890Z⟧⇥⟦L:error⟧⇥⟦F:klog⟧⇥⟦M:k8s.io/client-go/informers/factory.go:150: Failed to watch *v1.Secret: unknown⟧

== proxy's application log, the source file in brackets
[⟦S:2024-03-12 14:22:01.123⟧][⟦F:1⟧][⟦L:info⟧][⟦F:main⟧] [⟦F:⟦F:source/server/server.cc⟧:⟦F:413⟧⟧] ⟦M:initializing epoch 0 (base id=0, hot restart version=11.104)⟧
[⟦S:2024-03-12 14:22:01.456⟧][⟦F:1⟧][⟦L:info⟧][⟦F:upstream⟧] [⟦F:⟦F:source/common/upstream/cluster_manager_impl.cc⟧:⟦F:222⟧⟧] ⟦M:cm init: all clusters initialized⟧
[⟦S:2024-03-12 14:22:05.789⟧][⟦F:15⟧][⟦L:warning⟧][⟦F:config⟧] [⟦F:⟦F:./source/common/config/grpc_stream.h⟧:⟦F:163⟧⟧] ⟦M:StreamAggregatedResources gRPC config stream to xds_cluster closed: 14, upstream connect error⟧
[⟦S:2024-03-12 14:22:09.001⟧][⟦F:22⟧][⟦L:debug⟧][⟦F:http⟧] [⟦F:⟦F:source/common/http/conn_manager_impl.cc⟧:⟦F:391⟧⟧] ⟦M:[C12] new stream⟧

== network policy agent, the level and pid in brackets, file and line apart
⟦S:2024-03-12 14:22:01.123⟧ [⟦L:INFO⟧][⟦F:63⟧] ⟦F:⟦F:felix/int_dataplane.go⟧ ⟦F:1954⟧⟧: ⟦M:Received interface update msg=&intdataplane.ifaceStateUpdate{Name:"cali12345abcde", State:"up", Index:12}⟧
⟦S:2024-03-12 14:22:02.456⟧ [⟦L:INFO⟧][⟦F:63⟧] ⟦F:⟦F:felix/summary.go⟧ ⟦F:100⟧⟧: ⟦M:Summarising 12 dataplane reconciliation loops over 1m0.6s: avg=5ms longest=21ms (resync-routes-v4)⟧
⟦S:2024-03-12 14:22:05.789⟧ [⟦L:WARNING⟧][⟦F:63⟧] ⟦F:⟦F:felix/ipsets.go⟧ ⟦F:320⟧⟧: ⟦M:Failed to resync with dataplane error=exit status 1⟧
⟦S:2024-03-12 14:22:09.001⟧ [⟦L:ERROR⟧][⟦F:71⟧] ⟦F:⟦F:cni-plugin/k8s.go⟧ ⟦F:601⟧⟧: ⟦M:Error getting pod ContainerID="a1b2c3" Namespace="default" Pod="web-0"⟧

== overlay network router, the level first
⟦L:INFO⟧: ⟦S:2024/03/12 14:22:01.123456⟧ ⟦M:Command line options: map[conn-limit:200 datapath:datapath ipalloc-range:10.32.0.0/12]⟧
⟦L:INFO⟧: ⟦S:2024/03/12 14:22:01.234567⟧ ⟦M:->[10.0.0.5:6783] attempting connection⟧
⟦L:WARN⟧: ⟦S:2024/03/12 14:22:05.345678⟧ ⟦M:Vetoed installation of hairpin flow FlowSpec{keys: []}⟧
⟦L:ERRO⟧: ⟦S:2024/03/12 14:22:09.001234⟧ ⟦M:->[10.0.0.6:6783] connection shutting down due to error: read tcp4 10.0.0.5:45678->10.0.0.6:6783: read: connection reset by peer⟧

== meta network plugin's daemon
⟦S:2024-03-12T14:22:01Z⟧ [⟦L:verbose⟧] ⟦M:multus-daemon started⟧
⟦S:2024-03-12T14:22:01Z⟧ [⟦L:verbose⟧] ⟦M:Readiness Indicator file check⟧
⟦S:2024-03-12T14:22:05Z⟧ [⟦L:error⟧] ⟦M:GetPodNetwork: failed getting the delegate: getKubernetesDelegate: cannot find a network-attachment-definition (macvlan-conf) in namespace (default)⟧
⟦S:2024-03-12T14:22:06Z⟧ [⟦L:debug⟧] ⟦M:LoadConf: loading the configuration from /etc/cni/net.d/00-multus.conf⟧

== virtual switch daemon, fields between pipes
⟦S:2024-03-12T14:22:01.123Z⟧|⟦F:00012⟧|⟦F:reconnect⟧|⟦L:INFO⟧|⟦M:unix:/var/run/openvswitch/db.sock: connected⟧
⟦S:2024-03-12T14:22:01.456Z⟧|⟦F:00013⟧|⟦F:bridge⟧|⟦L:INFO⟧|⟦M:bridge br-int: added interface veth1a2b3c on port 7⟧
⟦S:2024-03-12T14:22:05.789Z⟧|⟦F:00057⟧|⟦F:ofctrl⟧|⟦L:WARN⟧|⟦M:br-int: connection dropped (Broken pipe)⟧
⟦S:2024-03-12T14:22:09.001Z⟧|⟦F:00102⟧|⟦F:jsonrpc⟧|⟦L:ERR⟧|⟦M:ssl:10.0.0.5:6642: receive error: Protocol error⟧
⟦S:2024-03-12T14:22:10.002Z⟧|⟦F:00103⟧|⟦F:poll_loop⟧|⟦L:DBG⟧|⟦M:wakeup due to [POLLIN] on fd 12 (<->/var/run/openvswitch/db.sock) at lib/stream-fd.c:157 (99% CPU usage)⟧

== storage cluster daemon, a thread id and a channel before the level
⟦S:2024-03-12T14:22:01.123+0000⟧ ⟦F:7f1c2a3b4c5d⟧  ⟦F:0⟧ ⟦F:log_channel(cluster)⟧ log [⟦L:DBG⟧] : ⟦M:pgmap v123: 33 pgs: 33 active+clean; 1.2 GiB data, 3.6 GiB used, 296 GiB / 300 GiB avail⟧
⟦S:2024-03-12T14:22:02.456+0000⟧ ⟦F:7f1c2a3b4c5d⟧  ⟦F:0⟧ ⟦F:log_channel(audit)⟧ log [⟦L:INF⟧] : ⟦M:from='client.? 10.0.0.5:0/1234' entity='client.admin' cmd=[{"prefix": "status"}]: dispatch⟧
⟦S:2024-03-12T14:22:05.789+0000⟧ ⟦F:7f1c2a3b4c6e⟧ ⟦F:-1⟧ ⟦F:log_channel(cluster)⟧ log [⟦L:WRN⟧] : ⟦M:Health check failed: 1 osds down (OSD_DOWN)⟧
⟦S:2024-03-12T14:22:09.001+0000⟧ ⟦F:7f1c2a3b4c5d⟧  ⟦F:0⟧ ⟦F:log_channel(cluster)⟧ log [⟦L:ERR⟧] : ⟦M:Health check update: Reduced data availability: 2 pgs inactive (PG_AVAILABILITY)⟧

== distributed SQL database, every field in brackets
[⟦S:2024/03/12 14:22:01.123 +00:00⟧] [⟦L:INFO⟧] [⟦F:⟦F:server.go⟧:⟦F:248⟧⟧] ⟦M:["server is running MySQL protocol"] [addr=0.0.0.0:4000] [status-port=10080]⟧
[⟦S:2024/03/12 14:22:02.456 +00:00⟧] [⟦L:WARN⟧] [⟦F:⟦F:backoff.go⟧:⟦F:158⟧⟧] ⟦M:["regionMiss backoffer.maxSleep 40000ms is exceeded"] [conn=7]⟧
[⟦S:2024/03/12 14:22:05.789 +00:00⟧] [⟦L:ERROR⟧] [⟦F:⟦F:conn.go⟧:⟦F:1167⟧⟧] ⟦M:["command dispatched failed"] [conn=3] [connInfo="id:3, addr:10.0.0.9:51514 status:10, user:root"] [command=Query]⟧
[⟦S:2024/03/12 14:22:09.001 +00:00⟧] [⟦L:INFO⟧] [⟦F:⟦F:domain.go⟧:⟦F:2661⟧⟧] ⟦M:["refreshServerIDTTL succeed"]⟧

== connection pooler for a SQL database
⟦S:2024-03-12 14:22:01.123 UTC⟧ [⟦F:1⟧] ⟦L:LOG⟧ ⟦M:kernel file descriptor limit: 1048576 (hard: 1048576); max_client_conn: 100, max expected fd use: 152⟧
⟦S:2024-03-12 14:22:05.456 UTC⟧ [⟦F:1⟧] ⟦L:LOG⟧ ⟦F:C-0x55d5c7a0b1c0⟧: ⟦F:⟦F:shop⟧/⟦F:app⟧@⟦F:10.0.0.9⟧:⟦F:51514⟧⟧ ⟦M:login attempt: db=shop user=app tls=no⟧
⟦S:2024-03-12 14:22:09.789 UTC⟧ [⟦F:1⟧] ⟦L:WARNING⟧ ⟦F:C-0x55d5c7a0b2d0⟧: ⟦F:⟦F:shop⟧/⟦F:app⟧@⟦F:10.0.0.9⟧:⟦F:51520⟧⟧ ⟦M:pooler error: no such user⟧
⟦S:2024-03-12 14:23:01.001 UTC⟧ [⟦F:1⟧] ⟦L:LOG⟧ ⟦M:stats: 12 xacts/s, 34 queries/s, in 5678 B/s, out 91011 B/s, xact 1234 us, query 456 us, wait 12 us⟧

== SQL database high-availability manager
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧: ⟦M:no action. I am (pg-0), the leader with the lock⟧
⟦S:2024-03-12 14:22:11,456⟧ ⟦L:INFO⟧: ⟦M:Lock owner: pg-0; I am pg-1⟧
⟦S:2024-03-12 14:22:15,789⟧ ⟦L:WARNING⟧: ⟦M:Postgresql is not running.⟧
⟦S:2024-03-12 14:22:20,001⟧ ⟦L:ERROR⟧: ⟦M:Exception when called state_handler.last_operation()⟧

== distributed SQL database with a severity letter and a redaction mark
⟦L:I⟧⟦S:240312 14:22:01.123456⟧ ⟦F:327⟧ ⟦F:1@server/node.go:533⟧ ⋮ [⟦F:T1,Vsystem,n1⟧] ⟦F:14⟧  ⟦M:initialized store s1⟧
⟦L:W⟧⟦S:240312 14:22:05.456789⟧ ⟦F:1203⟧ ⟦F:kv/kvserver/store_raft.go:699⟧ ⋮ [⟦F:T1,Vsystem,n1,s1,r42/1:‹/Table/1{06-07}›⟧] ⟦F:88⟧  ⟦M:handle raft ready: 0.6s [applied=1, batches=1, state_assertions=0]⟧
⟦L:E⟧⟦S:240312 14:22:09.789012⟧ ⟦F:45⟧ ⟦F:3@server/auth.go:120⟧ ⋮ [⟦F:T1,Vsystem,n1,client=10.0.0.9:51514,user=‹app›⟧] ⟦F:102⟧  ⟦M:authentication failed: password mismatch⟧

== wide-column database, the shard in brackets
⟦L:INFO⟧  ⟦S:2024-03-12 14:22:01,123⟧ [⟦F:shard ⟦F:0⟧⟧] ⟦F:init⟧ - ⟦M:Scylla version 5.4.3-0.20240211 initialization completed.⟧
⟦L:INFO⟧  ⟦S:2024-03-12 14:22:02,456⟧ [⟦F:shard ⟦F:3⟧⟧] ⟦F:compaction⟧ - ⟦M:[Compact system.local 1a2b3c4d] Compacted 2 sstables to [/var/lib/scylla/data/system/local-7ad5/me-3g7k-big-Data.db:level=0]⟧
⟦L:WARN⟧  ⟦S:2024-03-12 14:22:05,789⟧ [⟦F:shard ⟦F:1⟧⟧] ⟦F:gossip⟧ - ⟦M:Fail to send EchoMessage to 10.0.0.6: seastar::rpc::closed_error (connection is closed)⟧
⟦L:ERROR⟧ ⟦S:2024-03-12 14:22:09,001⟧ [⟦F:shard ⟦F:0⟧⟧] ⟦F:storage_proxy⟧ - ⟦M:exception during mutation write to 10.0.0.6: std::runtime_error (timeout)⟧

== message broker on an Erlang runtime
⟦S:2024-03-12 14:22:01.123456+00:00⟧ [⟦L:info⟧] <⟦F:0.230.0⟧> ⟦M:Starting RabbitMQ 3.12.12 on Erlang 26.2.2 [jit]⟧
⟦S:2024-03-12 14:22:01.234567+00:00⟧ [⟦L:notice⟧] <⟦F:0.44.0⟧> ⟦M:Application syslog exited with reason: stopped⟧
⟦S:2024-03-12 14:22:05.345678+00:00⟧ [⟦L:warning⟧] <⟦F:0.1234.0⟧> ⟦M:closing AMQP connection <0.1234.0> (10.0.0.9:51514 -> 10.244.0.5:5672, vhost: '/', user: 'app'):⟧
⟦S:2024-03-12 14:22:09.456789+00:00⟧ [⟦L:error⟧] <⟦F:0.1240.0⟧> ⟦M:Channel error on connection <0.1234.0> (10.0.0.9:51514 -> 10.244.0.5:5672, vhost: '/', user: 'app'), channel 1:⟧

== message server, the pid in brackets first
[⟦F:1⟧] ⟦S:2024/03/12 14:22:01.123456⟧ [⟦L:INF⟧] ⟦M:Starting nats-server⟧
[⟦F:1⟧] ⟦S:2024/03/12 14:22:01.123789⟧ [⟦L:INF⟧]   ⟦M:Version:  2.10.11⟧
[⟦F:1⟧] ⟦S:2024/03/12 14:22:05.456789⟧ [⟦L:WRN⟧] ⟦M:10.0.0.9:51514 - cid:12 - "v1.31.0:go" - Readloop processing time: 2.5s⟧
[⟦F:1⟧] ⟦S:2024/03/12 14:22:09.001234⟧ [⟦L:ERR⟧] ⟦M:10.0.0.9:51514 - cid:13 - authentication error⟧
[⟦F:7⟧] ⟦S:2024/03/12 14:22:10.002345⟧ [⟦L:DBG⟧] ⟦M:10.0.0.9:51520 - cid:14 - Client connection created⟧

== message broker with message codes
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧  [⟦F:org.apache.activemq.artemis.core.server⟧] ⟦M:AMQ221000: live Message Broker is starting with configuration Broker Configuration (clustered=false,journalDirectory=data/journal)⟧
⟦S:2024-03-12 14:22:02,456⟧ ⟦L:INFO⟧  [⟦F:org.apache.activemq.artemis.core.server⟧] ⟦M:AMQ221007: Server is now live⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARN⟧  [⟦F:org.apache.activemq.artemis.core.client⟧] ⟦M:AMQ212037: Connection failure to /10.0.0.9:51514 has been detected⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧ [⟦F:org.apache.activemq.artemis.core.server⟧] ⟦M:AMQ224000: Failure in initialisation⟧

== streaming broker, an offset in the stamp
⟦S:2024-03-12T14:22:01,123+0000⟧ [⟦F:main⟧] ⟦L:INFO⟧  ⟦F:org.apache.pulsar.broker.PulsarService⟧ - ⟦M:Starting Pulsar Broker service; version: '3.2.0'⟧
⟦S:2024-03-12T14:22:05,456+0000⟧ [⟦F:pulsar-io-4-1⟧] ⟦L:INFO⟧  ⟦F:org.apache.pulsar.broker.service.ServerCnx⟧ - ⟦M:New connection from /10.0.0.9:51514⟧
⟦S:2024-03-12T14:22:09,789+0000⟧ [⟦F:pulsar-web-41-3⟧] ⟦L:WARN⟧  ⟦F:org.apache.pulsar.broker.web.PulsarWebResource⟧ - ⟦M:Namespace missing local cluster name in clusters list⟧
⟦S:2024-03-12T14:22:10,001+0000⟧ [⟦F:BookKeeperClientWorker-OrderedExecutor-0-0⟧] ⟦L:ERROR⟧ ⟦F:org.apache.bookkeeper.client.PendingAddOp⟧ - ⟦M:Write of ledger entry to quorum failed: L12 E34⟧

== streaming platform on a thread-per-core runtime
⟦L:INFO⟧  ⟦S:2024-03-12 14:22:01,123⟧ [⟦F:shard 0:main⟧] ⟦F:main⟧ - ⟦F:⟦F:application.cc⟧:⟦F:345⟧⟧ - ⟦M:Redpanda v23.3.5 - 7d1f0b9a1c2d3e4f⟧
⟦L:INFO⟧  ⟦S:2024-03-12 14:22:02,456⟧ [⟦F:shard 1:main⟧] ⟦F:cluster⟧ - ⟦F:⟦F:controller_backend.cc⟧:⟦F:612⟧⟧ - ⟦M:[{kafka/orders/0}] - creating partition⟧
⟦L:WARN⟧  ⟦S:2024-03-12 14:22:05,789⟧ [⟦F:shard 0:main⟧] ⟦F:rpc⟧ - ⟦F:⟦F:transport.cc⟧:⟦F:210⟧⟧ - ⟦M:RPC timeout (100 ms) to {host: redpanda-1.redpanda.kafka.svc.cluster.local., port: 33145}⟧
⟦L:ERROR⟧ ⟦S:2024-03-12 14:22:09,001⟧ [⟦F:shard 3:main⟧] ⟦F:kafka⟧ - ⟦F:⟦F:server.cc⟧:⟦F:160⟧⟧ - ⟦M:Error processing request: std::system_error (error system:104, read: Connection reset by peer)⟧

== secrets store, a bracketed level and a subsystem
⟦S:2024-03-12T14:22:01.123Z⟧ [⟦L:INFO⟧]  ⟦F:core⟧: ⟦M:security barrier not initialized⟧
⟦S:2024-03-12T14:22:01.234Z⟧ [⟦L:INFO⟧]  ⟦M:proxy environment: http_proxy="" https_proxy="" no_proxy=""⟧
⟦S:2024-03-12T14:22:05.456Z⟧ [⟦L:WARN⟧]  ⟦F:storage.raft⟧: ⟦M:heartbeat timeout reached, starting election: last-leader-addr= last-leader-id=⟧
⟦S:2024-03-12T14:22:09.789Z⟧ [⟦L:ERROR⟧] ⟦F:auth.kubernetes.auth_kubernetes_5c3a2b1d⟧: ⟦M:login unauthorized: err="lookup failed: service account unauthorized"⟧

== service discovery agent
⟦S:2024-03-12T14:22:01.123Z⟧ [⟦L:INFO⟧]  ⟦F:agent.server.raft⟧: ⟦M:entering follower state: follower="Node at 10.0.0.5:8300 [Follower]" leader-address= leader-id=⟧
⟦S:2024-03-12T14:22:02.456Z⟧ [⟦L:INFO⟧]  ⟦F:agent⟧: ⟦M:Synced node info⟧
⟦S:2024-03-12T14:22:05.789Z⟧ [⟦L:WARN⟧]  ⟦F:agent.server.memberlist.lan⟧: ⟦M:memberlist: Refuting a suspect message (from: consul-server-1)⟧
⟦S:2024-03-12T14:22:09.001Z⟧ [⟦L:ERROR⟧] ⟦F:agent.anti_entropy⟧: ⟦M:failed to sync remote state: error="No cluster leader"⟧

== log forwarder, padded levels and plugin instances
[⟦S:2024/03/12 14:22:01⟧] [ ⟦L:info⟧] [⟦F:fluent bit⟧] ⟦M:version=2.2.2, commit=eeea396e88, pid=1⟧
[⟦S:2024/03/12 14:22:01⟧] [ ⟦L:info⟧] [⟦F:input:tail:tail.0⟧] ⟦M:initializing⟧
[⟦S:2024/03/12 14:22:05⟧] [⟦L:error⟧] [⟦F:output:es:es.0⟧] ⟦M:HTTP status=400 URI=/_bulk, response:⟧
[⟦S:2024/03/12 14:22:06⟧] [ ⟦L:warn⟧] [⟦F:engine⟧] ⟦M:failed to flush chunk '1-1710253326.123456789.flb', retry in 9 seconds: task_id=3, input=tail.0 > output=es.0 (out_id=0)⟧
[⟦S:2024/03/12 14:22:07⟧] [⟦L:debug⟧] [⟦F:input:tail:tail.0⟧] ⟦M:inode=1234567 events: IN_MODIFY⟧

== log collector, an optional worker number
⟦S:2024-03-12 14:22:01 +0000⟧ [⟦L:info⟧]: ⟦M:starting fluentd-1.16.3 pid=7 ruby="3.2.2"⟧
⟦S:2024-03-12 14:22:02 +0000⟧ [⟦L:info⟧]: ⟦F:#⟦F:0⟧⟧ ⟦M:starting fluentd worker pid=17 ppid=7 worker=0⟧
⟦S:2024-03-12 14:22:05 +0000⟧ [⟦L:warn⟧]: ⟦F:#⟦F:0⟧⟧ ⟦M:pattern not matched: "2024-03-12 garbage"⟧
⟦S:2024-03-12 14:22:09 +0000⟧ [⟦L:error⟧]: ⟦F:#⟦F:1⟧⟧ ⟦M:unexpected error error_class=Errno::ECONNREFUSED error="Connection refused - connect(2) for 10.96.0.20:9200"⟧

== search dashboard server
[⟦S:2024-03-12T14:22:01.123+00:00⟧][⟦L:INFO⟧ ][⟦F:plugins-service⟧] ⟦M:Plugin "cloudChat" is disabled.⟧
[⟦S:2024-03-12T14:22:02.456+00:00⟧][⟦L:INFO⟧ ][⟦F:http.server.Preboot⟧] ⟦M:http server running at http://0.0.0.0:5601⟧
[⟦S:2024-03-12T14:22:05.789+00:00⟧][⟦L:WARN⟧ ][⟦F:plugins.security.config⟧] ⟦M:Generating a random key for xpack.security.encryptionKey.⟧
[⟦S:2024-03-12T14:22:09.001+00:00⟧][⟦L:ERROR⟧][⟦F:elasticsearch-service⟧] ⟦M:Unable to retrieve version information from Elasticsearch nodes. connect ECONNREFUSED 10.96.0.20:9200⟧

== node agent through the journal, a klog line in each entry
⟦S:Mar 12 14:22:01⟧ ⟦F:node-1⟧ ⟦F:⟦F:kubelet⟧[⟦F:1234⟧]⟧: ⟦L:I⟧⟦S:0312 14:22:01.123456⟧    ⟦F:1234⟧ ⟦F:kubelet.go:2335⟧] ⟦M:"SyncLoop ADD" source="api" pods=["default/web-0"]⟧
⟦S:Mar 12 14:22:03⟧ ⟦F:node-1⟧ ⟦F:⟦F:kubelet⟧[⟦F:1234⟧]⟧: ⟦L:E⟧⟦S:0312 14:22:03.234567⟧    ⟦F:1234⟧ ⟦F:pod_workers.go:1298⟧] ⟦M:"Error syncing pod, skipping" err="failed to \"StartContainer\"" pod="default/web-0"⟧
⟦S:Mar 12 14:22:05⟧ ⟦F:node-1⟧ ⟦F:⟦F:kubelet⟧[⟦F:1234⟧]⟧: ⟦L:W⟧⟦S:0312 14:22:05.345678⟧    ⟦F:1234⟧ ⟦F:eviction_manager.go:342⟧] ⟦M:"Eviction manager: attempting to reclaim" resourceName="ephemeral-storage"⟧
⟦S:Mar 12 14:22:07⟧ ⟦F:node-1⟧ ⟦F:⟦F:kubelet⟧[⟦F:1234⟧]⟧: ⟦L:I⟧⟦S:0312 14:22:07.456789⟧    ⟦F:1234⟧ ⟦F:kuberuntime_manager.go:1026⟧] ⟦M:"Container definition changed, will be restarted"⟧

== network manager through the journal, its own level and epoch stamp
⟦S:Mar 12 14:22:01⟧ ⟦F:node-1⟧ ⟦F:⟦F:NetworkManager⟧[⟦F:812⟧]⟧: <⟦L:info⟧>  [⟦S:1710253321.1234⟧] ⟦M:device (eth0): state change: ip-config -> ip-check (reason 'none', sys-iface-state: 'managed')⟧
⟦S:Mar 12 14:22:01⟧ ⟦F:node-1⟧ ⟦F:⟦F:NetworkManager⟧[⟦F:812⟧]⟧: <⟦L:info⟧>  [⟦S:1710253321.2345⟧] ⟦M:dhcp4 (eth0): state changed new lease, address=10.0.0.5⟧
⟦S:Mar 12 14:22:09⟧ ⟦F:node-1⟧ ⟦F:⟦F:NetworkManager⟧[⟦F:812⟧]⟧: <⟦L:warn⟧>  [⟦S:1710253329.0001⟧] ⟦M:dhcp4 (eth1): request timed out⟧
⟦S:Mar 12 14:22:10⟧ ⟦F:node-1⟧ ⟦F:⟦F:NetworkManager⟧[⟦F:812⟧]⟧: <⟦L:error⟧> [⟦S:1710253330.5678⟧] ⟦M:device (eth1): Activation: failed for connection 'Wired connection 2'⟧

== privilege escalation entries through syslog
⟦S:Mar 12 14:22:01⟧ ⟦F:node-1⟧ ⟦F:sudo⟧:    ⟦F:alice⟧ : TTY=⟦F:pts/0⟧ ; PWD=⟦F:/home/alice⟧ ; USER=⟦F:root⟧ ; COMMAND=⟦M:/usr/bin/apt update⟧
⟦S:Mar 12 14:22:01⟧ ⟦F:node-1⟧ ⟦F:sudo⟧: ⟦M:pam_unix(sudo:session): session opened for user root(uid=0) by alice(uid=1000)⟧
⟦S:Mar 12 14:25:40⟧ ⟦F:node-1⟧ ⟦F:sudo⟧:      ⟦F:bob⟧ : TTY=⟦F:pts/1⟧ ; PWD=⟦F:/srv⟧ ; USER=⟦F:postgres⟧ ; COMMAND=⟦M:/usr/bin/psql -c select 1⟧
⟦S:Mar 12 14:30:00⟧ ⟦F:node-1⟧ ⟦F:sudo⟧:    ⟦F:carol⟧ : 3 incorrect password attempts ; TTY=⟦F:pts/2⟧ ; PWD=⟦F:/home/carol⟧ ; USER=⟦F:root⟧ ; COMMAND=⟦M:/bin/bash⟧

== in-memory data grid, padded level in brackets
⟦S:2024-03-12 14:22:01,123⟧ [ ⟦L:INFO⟧] [⟦F:main⟧] [⟦F:c.h.i.c.AbstractConfigLocator⟧]: ⟦M:Loading 'hazelcast-docker.xml' from the classpath.⟧
⟦S:2024-03-12 14:22:02,456⟧ [ ⟦L:INFO⟧] [⟦F:main⟧] [⟦F:c.h.system⟧]: ⟦M:[10.244.1.7]:5701 [dev] [5.3.6] Hazelcast Platform 5.3.6 starting at [10.244.1.7]:5701⟧
⟦S:2024-03-12 14:22:05,789⟧ [ ⟦L:WARN⟧] [⟦F:hz.zealous_noether.cached.thread-3⟧] [⟦F:c.h.i.c.i.DiscoveryJoiner⟧]: ⟦M:[10.244.1.7]:5701 [dev] [5.3.6] Cannot fetch the current zone, ZONE_AWARE feature is disabled⟧
⟦S:2024-03-12 14:22:09,001⟧ [⟦L:ERROR⟧] [⟦F:hz.zealous_noether.IO.thread-in-1⟧] [⟦F:c.h.i.s.t.TcpServerConnection⟧]: ⟦M:[10.244.1.7]:5701 [dev] [5.3.6] Connection[id=3, /10.244.1.7:5701->/10.244.2.9:41234, qualifier=null] closed. Reason: Connection reset⟧

== stream processing engine, an empty context bracket
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧  ⟦F:org.apache.flink.runtime.jobmaster.JobMaster⟧                  [] - ⟦M:Starting execution of job 'orders-etl' (a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6) under job master id 00000000000000000000000000000000.⟧
⟦S:2024-03-12 14:22:02,456⟧ ⟦L:INFO⟧  ⟦F:org.apache.flink.runtime.executiongraph.ExecutionGraph⟧       [] - ⟦M:Source: orders (1/2) switched from DEPLOYING to INITIALIZING.⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARN⟧  ⟦F:org.apache.flink.runtime.taskmanager.Task⟧                    [] - ⟦M:Sink: warehouse (2/2) switched from RUNNING to FAILED with failure cause: java.io.IOException: Broken pipe⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧ ⟦F:org.apache.flink.runtime.checkpoint.CheckpointCoordinator⟧ [] - ⟦M:Checkpoint 42 of job a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6 expired before completing.⟧

== distributed file system name node
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧ ⟦F:org.apache.hadoop.hdfs.server.namenode.NameNode⟧: ⟦M:STARTUP_MSG: Starting NameNode⟧
⟦S:2024-03-12 14:22:02,456⟧ ⟦L:INFO⟧ ⟦F:org.apache.hadoop.hdfs.StateChange⟧: ⟦M:BLOCK* allocate blk_1073741825_1001, replicas=10.244.1.7:9866 for /tmp/data.csv⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARN⟧ ⟦F:org.apache.hadoop.util.NativeCodeLoader⟧: ⟦M:Unable to load native-hadoop library for your platform... using builtin-java classes where applicable⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧ ⟦F:org.apache.hadoop.hdfs.server.namenode.FSNamesystem⟧: ⟦M:FSNamesystem initialization failed.⟧

== distributed SQL query engine, tab-separated
⟦S:2024-03-12T14:22:01.123Z⟧⇥⟦L:INFO⟧⇥⟦F:main⟧⇥⟦F:io.trino.server.Server⟧⇥⟦M:======== SERVER STARTED ========⟧
⟦S:2024-03-12T14:22:00.456Z⟧⇥⟦L:INFO⟧⇥⟦F:main⟧⇥⟦F:io.trino.metadata.StaticCatalogManager⟧⇥⟦M:-- Loading catalog hive --⟧
⟦S:2024-03-12T14:22:05.789Z⟧⇥⟦L:WARN⟧⇥⟦F:http-worker-123⟧⇥⟦F:io.trino.execution.SqlTaskManager⟧⇥⟦M:Switching coordinator affinity from 1a2b3 to 4c5d6⟧
⟦S:2024-03-12T14:22:09.001Z⟧⇥⟦L:ERROR⟧⇥⟦F:Query-20240312_142209_00012_abcde-456⟧⇥⟦F:io.trino.execution.StageStateMachine⟧⇥⟦M:Stage 20240312_142209_00012_abcde.1 failed⟧

== search platform, thread in parentheses and core context in brackets
⟦S:2024-03-12 14:22:01.123⟧ ⟦L:INFO⟧  (⟦F:main⟧) [   ] ⟦F:o.a.s.c.CoreContainer⟧ ⟦M:Loading cores into CoreContainer [instanceDir=/var/solr/data]⟧
⟦S:2024-03-12 14:22:02.456⟧ ⟦L:INFO⟧  (⟦F:qtp123456-21⟧) [⟦F:c:films s:shard1 r:core_node2 x:films_shard1_replica_n1⟧] ⟦F:o.a.s.c.S.Request⟧ ⟦M:webapp=/solr path=/select params={q=*:*} hits=1100 status=0 QTime=3⟧
⟦S:2024-03-12 14:22:05.789⟧ ⟦L:WARN⟧  (⟦F:main⟧) [   ] ⟦F:o.a.s.c.SolrConfig⟧ ⟦M:solrconfig.xml: <jmx> is no longer supported⟧
⟦S:2024-03-12 14:22:09.001⟧ ⟦L:ERROR⟧ (⟦F:qtp123456-25⟧) [⟦F:c:films s:shard1 r:core_node2 x:films_shard1_replica_n1⟧] ⟦F:o.a.s.h.RequestHandlerBase⟧ ⟦M:org.apache.solr.common.SolrException: undefined field nme⟧

== code quality server, process and logger glued
⟦S:2024.03.12 14:22:01⟧ ⟦L:INFO⟧  ⟦F:app⟧[][⟦F:o.s.a.AppFileSystem⟧] ⟦M:Cleaning or creating temp directory /opt/sonarqube/temp⟧
⟦S:2024.03.12 14:22:05⟧ ⟦L:INFO⟧  ⟦F:es⟧[][⟦F:o.e.n.Node⟧] ⟦M:started⟧
⟦S:2024.03.12 14:22:20⟧ ⟦L:WARN⟧  ⟦F:web⟧[⟦F:AY4a1b2c3d4e5f6g7h8⟧][⟦F:o.s.s.a.TomcatAccessLog⟧] ⟦M:Slow request: GET /api/issues/search took 3200ms⟧
⟦S:2024.03.12 14:22:30⟧ ⟦L:ERROR⟧ ⟦F:ce⟧[][⟦F:o.s.c.t.CeWorkerImpl⟧] ⟦M:Failed to execute task AY4a9z8y7x6w5v4u3t2⟧

== artifact repository, a user between thread and logger
⟦S:2024-03-12 14:22:01,123+0000⟧ ⟦L:INFO⟧  [⟦F:FelixStartLevel⟧] ⟦F:*SYSTEM⟧ ⟦F:org.sonatype.nexus.pax.logging.NexusLogActivator⟧ - ⟦M:start⟧
⟦S:2024-03-12 14:22:05,456+0000⟧ ⟦L:INFO⟧  [⟦F:qtp1234567-312⟧] ⟦F:admin⟧ ⟦F:org.sonatype.nexus.repository.manager.internal.RepositoryManagerImpl⟧ - ⟦M:Creating repository npm-proxy -> npm-proxy⟧
⟦S:2024-03-12 14:22:09,789+0000⟧ ⟦L:WARN⟧  [⟦F:qtp1234567-315⟧] ⟦F:anonymous⟧ ⟦F:org.sonatype.nexus.repository.httpclient.internal.HttpClientFacetImpl⟧ - ⟦M:Repository status for npm-proxy changed from READY to AUTO_BLOCKED_UNAVAILABLE⟧
⟦S:2024-03-12 14:22:10,001+0000⟧ ⟦L:ERROR⟧ [⟦F:event-12-thread-3⟧] ⟦F:*SYSTEM⟧ ⟦F:org.sonatype.nexus.blobstore.file.FileBlobStore⟧ - ⟦M:Unable to delete blob⟧

== binary repository service, bracketed fields with a trace id
⟦S:2024-03-12T14:22:01.123Z⟧ [⟦F:jfrt⟧ ] [⟦L:INFO⟧ ] [⟦F:a1b2c3d4e5f6a7b8⟧] [⟦F:⟦F:o.a.s.ArtifactoryApplicationContext⟧:⟦F:123⟧⟧] [⟦F:main⟧              ] - ⟦M:Artifactory application context set to READY by refresh⟧
⟦S:2024-03-12T14:22:05.456Z⟧ [⟦F:jfrt⟧ ] [⟦L:WARN⟧ ] [⟦F:0c1d2e3f4a5b6c7d⟧] [⟦F:⟦F:o.a.r.HttpRepo⟧:⟦F:456⟧⟧] [⟦F:http-nio-8081-exec-3⟧] - ⟦M:docker-remote: Error in getting information for 'library/nginx/manifest.json' (Failed retrieving resource)⟧
⟦S:2024-03-12T14:22:09.789Z⟧ [⟦F:jfac⟧ ] [⟦L:ERROR⟧] [⟦F:9e8d7c6b5a4f3e2d⟧] [⟦F:⟦F:o.j.a.s.s.t.TokenServiceImpl⟧:⟦F:78⟧⟧] [⟦F:pool-12-thread-1⟧  ] - ⟦M:Could not validate token: expired⟧

== Java REST framework, the level first and the time in brackets
⟦L:INFO⟧  [⟦S:2024-03-12 14:22:01,123⟧] ⟦F:io.dropwizard.server.ServerFactory⟧: ⟦M:Starting hello-world⟧
⟦L:INFO⟧  [⟦S:2024-03-12 14:22:01,456⟧] ⟦F:org.eclipse.jetty.server.Server⟧: ⟦M:jetty-11.0.20; built: 2024-01-29T21:04:22.394Z; git: 922f8dc188f7011e60d0361de585fd4ac4d63064; jvm 17.0.10+7⟧
⟦L:WARN⟧  [⟦S:2024-03-12 14:22:05,789⟧] ⟦F:io.dropwizard.setup.AdminEnvironment⟧: ⟦M:THIS APPLICATION HAS NO HEALTHCHECKS.⟧
⟦L:ERROR⟧ [⟦S:2024-03-12 14:22:09,001⟧] ⟦F:io.dropwizard.jersey.errors.LoggingExceptionMapper⟧: ⟦M:Error handling a request: 7f3a1b2c3d4e5f60⟧

== actor toolkit's default logger, every field in brackets
[⟦L:INFO⟧] [⟦S:03/12/2024 14:22:01.123⟧] [⟦F:default-akka.actor.default-dispatcher-5⟧] [⟦F:akka://default/user/worker⟧] ⟦M:Started⟧
[⟦L:WARN⟧] [⟦S:03/12/2024 14:22:05.456⟧] [⟦F:default-akka.actor.default-dispatcher-3⟧] [⟦F:akka.tcp://cluster@10.244.1.7:2552/system/cluster/core/daemon⟧] ⟦M:Cluster Node [akka.tcp://cluster@10.244.1.7:2552] - Marking node as UNREACHABLE⟧
[⟦L:ERROR⟧] [⟦S:03/12/2024 14:22:09.789⟧] [⟦F:default-akka.actor.default-dispatcher-7⟧] [⟦F:akka://default/user/worker/child-1⟧] ⟦M:Boom⟧
[⟦L:DEBUG⟧] [⟦S:03/12/2024 14:22:10.001⟧] [⟦F:default-akka.actor.default-dispatcher-2⟧] [⟦F:EventStream(akka://default)⟧] ⟦M:logger log1-Logging$DefaultLogger started⟧

== Java logging with the diagnostic context printed as pairs
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧  [⟦F:main⟧] ⟦F:c.e.shop.ShopApplication⟧ [] - ⟦M:Started ShopApplication⟧
⟦S:2024-03-12 14:22:05,456⟧ ⟦L:INFO⟧  [⟦F:http-nio-8080-exec-1⟧] ⟦F:c.e.shop.OrderService⟧ [⟦F:requestId=⟦F:7f3a⟧, user=⟦F:alice⟧⟧] - ⟦M:Order placed: 5521⟧
⟦S:2024-03-12 14:22:06,789⟧ ⟦L:WARN⟧  [⟦F:http-nio-8080-exec-2⟧] ⟦F:c.e.shop.PaymentClient⟧ [⟦F:requestId=⟦F:8b4c⟧, tenant=⟦F:acme⟧, user=⟦F:bob⟧⟧] - ⟦M:Payment provider slow: 2300 ms⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧ [⟦F:http-nio-8080-exec-3⟧] ⟦F:c.e.shop.OrderService⟧ [⟦F:requestId=⟦F:9c5d⟧⟧] - ⟦M:Order rejected⟧

== Jakarta EE server, many bracketed fields
[⟦S:2024-03-12T14:22:01.123+0000⟧] [⟦F:Payara 6.2024.3⟧] [⟦L:INFO⟧] [⟦F:NCLS-CORE-00087⟧] [⟦F:javax.enterprise.system.core⟧] [⟦F:tid: _ThreadID=1 _ThreadName=main⟧] [⟦F:timeMillis: 1710253321123⟧] [⟦F:levelValue: 800⟧] ⟦M:[[ Grizzly 4.0.2 started in: 40ms - bound to [/0.0.0.0:8080]]]⟧
[⟦S:2024-03-12T14:22:05.456+0000⟧] [⟦F:Payara 6.2024.3⟧] [⟦L:WARNING⟧] [] [⟦F:javax.enterprise.web⟧] [⟦F:tid: _ThreadID=98 _ThreadName=http-thread-pool::http-listener-1(3)⟧] [⟦F:timeMillis: 1710253325456⟧] [⟦F:levelValue: 900⟧] ⟦M:[[ Request timed out ]]⟧
[⟦S:2024-03-12T14:22:09.789+0000⟧] [⟦F:Payara 6.2024.3⟧] [⟦L:SEVERE⟧] [] [⟦F:javax.enterprise.system.core⟧] [⟦F:tid: _ThreadID=1 _ThreadName=main⟧] [⟦F:timeMillis: 1710253329789⟧] [⟦F:levelValue: 1000⟧] ⟦M:[[ Exception while loading the app ]]⟧

== Java application server with message codes, thread ids in hex
[⟦S:3/12/24, 14:22:01:123 UTC⟧] ⟦F:00000001⟧ ⟦F:com.ibm.ws.kernel.launch.internal.FrameworkManager⟧           ⟦L:A⟧ ⟦M:CWWKE0001I: The server defaultServer has been launched.⟧
[⟦S:3/12/24, 14:22:05:456 UTC⟧] ⟦F:0000002a⟧ ⟦F:com.ibm.ws.http.internal.VirtualHostImpl⟧                     ⟦L:A⟧ ⟦M:CWWKT0016I: Web application available (default_host): http://web-0:9080/api/⟧
[⟦S:3/12/24, 14:22:09:789 UTC⟧] ⟦F:0000003b⟧ ⟦F:com.ibm.ws.webcontainer.servlet⟧                              ⟦L:E⟧ ⟦M:SRVE0777E: Exception thrown by application class 'com.example.Api.get:42'⟧
[⟦S:3/12/24, 14:22:10:001 UTC⟧] ⟦F:0000003b⟧ ⟦F:com.ibm.ws.config.xml.internal.ConfigRefresher⟧               ⟦L:W⟧ ⟦M:CWWKG0033W: The value [app] specified for the reference attribute [libraryRef] was not found.⟧

== automation server, the thread id in brackets and tabs
⟦S:2024-03-12 14:22:01.123+0000⟧ [⟦F:id=⟦F:42⟧⟧]⇥⟦L:INFO⟧⇥⟦F:jenkins.InitReactorRunner$1#onAttained⟧: ⟦M:Started initialization⟧
⟦S:2024-03-12 14:22:05.456+0000⟧ [⟦F:id=⟦F:30⟧⟧]⇥⟦L:INFO⟧⇥⟦F:hudson.lifecycle.Lifecycle#onReady⟧: ⟦M:Jenkins is fully up and running⟧
⟦S:2024-03-12 14:22:09.789+0000⟧ [⟦F:id=⟦F:118⟧⟧]⇥⟦L:WARNING⟧⇥⟦F:hudson.model.UpdateCenter#updateDefaultSite⟧: ⟦M:Upgrading Jenkins. Failed to update the default Update Site 'default'.⟧
⟦S:2024-03-12 14:22:10.001+0000⟧ [⟦F:id=⟦F:12⟧⟧]⇥⟦L:SEVERE⟧⇥⟦F:hudson.util.BootFailure#publish⟧: ⟦M:Failed to initialize Jenkins⟧

== CI job runner's diagnostics
[⟦S:2024-03-12 14:22:01Z⟧ ⟦L:INFO⟧ ⟦F:JobDispatcher⟧] ⟦M:Job request 123 for plan a1b2c3d4 job e5f6a7b8 received.⟧
[⟦S:2024-03-12 14:22:01Z⟧ ⟦L:INFO⟧ ⟦F:Runner⟧] ⟦M:Starting runner listener⟧
[⟦S:2024-03-12 14:22:05Z⟧ ⟦L:WARN⟧ ⟦F:GitHubActionsService⟧] ⟦M:GET request to https://pipelines.actions.githubusercontent.com/_apis/connectionData failed. HTTP Status: ServiceUnavailable⟧
[⟦S:2024-03-12 14:22:09Z⟧ ⟦L:ERR⟧  ⟦F:JobDispatcher⟧] ⟦M:Catch exception during renew runner jobrequest 123.⟧
[⟦S:2024-03-12 14:22:10Z⟧ ⟦L:VERB⟧ ⟦F:ProcessInvokerWrapper⟧] ⟦M:Finished process 4821 with exit code 0, and elapsed time 00:00:01.2345678.⟧

== CI agent, padded levels
⟦S:2024-03-12 14:22:01⟧ ⟦L:INFO⟧   ⟦M:Starting buildkite-agent v3.62.0 with PID: 7⟧
⟦S:2024-03-12 14:22:01⟧ ⟦L:NOTICE⟧ ⟦M:Starting 1 Agent(s)⟧
⟦S:2024-03-12 14:22:05⟧ ⟦L:INFO⟧   ⟦F:agent-1⟧ ⟦M:Connected to Buildkite, waiting for work⟧
⟦S:2024-03-12 14:22:09⟧ ⟦L:WARN⟧   ⟦F:agent-1⟧ ⟦M:POST https://agent.buildkite.com/v3/ping: 503 Service Unavailable (Attempt 1/60 Retrying in 5s)⟧
⟦S:2024-03-12 14:22:10⟧ ⟦L:ERROR⟧  ⟦F:agent-1⟧ ⟦M:Failed to ping: 503 Service Unavailable⟧

== CI build agent, a padded category and a dash
[⟦S:2024-03-12 14:22:01,123⟧]   ⟦L:INFO⟧ -    ⟦F:jetbrains.buildServer.AGENT⟧ - ⟦M:Starting TeamCity build agent⟧
[⟦S:2024-03-12 14:22:05,456⟧]   ⟦L:INFO⟧ - ⟦F:s.buildServer.agent.BuildAgent⟧ - ⟦M:Agent name was 'ip_10.244.1.7'⟧
[⟦S:2024-03-12 14:22:09,789⟧]   ⟦L:WARN⟧ -    ⟦F:jetbrains.buildServer.AGENT⟧ - ⟦M:Failed to connect to server: Connection refused⟧
[⟦S:2024-03-12 14:22:10,001⟧]  ⟦L:ERROR⟧ - ⟦F:r.impl.AgentLogFileUploader⟧ - ⟦M:Failed to upload logs⟧

== image builder's plain progress output
#⟦F:5⟧ ⟦M:[2/4] RUN apt-get update⟧
#⟦F:5⟧ ⟦S:0.512⟧ ⟦M:Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]⟧
#⟦F:5⟧ ⟦S:12.340⟧ ⟦M:Reading package lists...⟧
#⟦F:5⟧ ⟦M:DONE 13.2s⟧
#⟦F:12⟧ ⟦S:3.101⟧ ⟦M:npm ERR! code E404⟧

== Java build tool's console
[⟦L:INFO⟧] ⟦M:Scanning for projects...⟧
[⟦L:INFO⟧] ⟦M:Building demo 0.0.1-SNAPSHOT⟧
[⟦L:WARNING⟧] ⟦M:The requested profile "ci" could not be activated because it does not exist.⟧
[⟦L:ERROR⟧] ⟦M:Failed to execute goal org.apache.maven.plugins:maven-compiler-plugin:3.11.0:compile (default-compile) on project demo: Compilation failure⟧

== JavaScript package manager's console
npm ⟦L:WARN⟧ ⟦M:deprecated inflight@1.0.6: This module is not supported, and leaks memory.⟧
npm ⟦L:ERR⟧! ⟦M:code E404⟧
npm ⟦L:ERR⟧! ⟦M:404 Not Found - GET https://registry.npmjs.org/@acme%2fmissing - Not found⟧
npm ⟦L:notice⟧ ⟦M:New major version of npm available! 9.8.1 -> 10.5.0⟧

== build system's console
⟦L:INFO⟧: ⟦M:Analyzed target //app:server (123 packages loaded, 4567 targets configured).⟧
⟦L:INFO⟧: ⟦M:Found 1 target...⟧
⟦L:WARNING⟧: ⟦M:Download from https://mirror.bazel.build/github.com/x/y.tar.gz failed: class java.io.FileNotFoundException GET returned 404 Not Found⟧
⟦L:ERROR⟧: ⟦M:/src/app/BUILD:12:10: Compiling app/main.cc failed: (Exit 1): gcc failed: error executing command⟧

== code scanner's console
⟦S:14:22:01.123⟧ ⟦L:INFO⟧  ⟦M:Scanner configuration file: /opt/sonar-scanner/conf/sonar-scanner.properties⟧
⟦S:14:22:01.456⟧ ⟦L:INFO⟧  ⟦M:Project root configuration file: /src/sonar-project.properties⟧
⟦S:14:22:05.789⟧ ⟦L:WARN⟧  ⟦M:SCM provider autodetection failed. Please use "sonar.scm.provider" to define SCM of your project⟧
⟦S:14:22:09.001⟧ ⟦L:ERROR⟧ ⟦M:Error during SonarScanner execution⟧
⟦S:14:22:10.002⟧ ⟦L:DEBUG⟧ ⟦M:Cleanup org.eclipse.jgit.util.FS$FileStoreAttributes$$Lambda$412/0x0000000800d1b2c0@1a2b3c during JVM shutdown⟧

== metrics server, pairs with the caller before the level
ts=⟦S:2024-03-12T14:22:01.123Z⟧ caller=⟦F:main.go:585⟧ level=⟦L:info⟧ ⟦M:msg="Starting Prometheus Server" mode=server version="(version=2.50.1, branch=HEAD, revision=8c9b0285360a0b6288d76214a75ce3025bce4050)"⟧
ts=⟦S:2024-03-12T14:22:01.234Z⟧ caller=⟦F:web.go:566⟧ level=⟦L:info⟧ ⟦M:component=web msg="Start listening for connections" address=0.0.0.0:9090⟧
ts=⟦S:2024-03-12T14:22:05.345Z⟧ caller=⟦F:scrape.go:1351⟧ level=⟦L:warn⟧ ⟦M:component="scrape manager" scrape_pool=kubernetes-pods target=http://10.244.1.7:8080/metrics msg="Append failed" err="out of bounds"⟧
ts=⟦S:2024-03-12T14:22:09.456Z⟧ caller=⟦F:notifier.go:530⟧ level=⟦L:error⟧ ⟦M:component=notifier alertmanager=http://alertmanager:9093/api/v2/alerts count=1 msg="Error sending alert" err="Post \"http://alertmanager:9093/api/v2/alerts\": dial tcp: lookup alertmanager: no such host"⟧

== log database, the level pair first
level=⟦L:info⟧ ts=⟦S:2024-03-12T14:22:01.123456789Z⟧ caller=⟦F:main.go:108⟧ ⟦M:msg="Starting Loki" version="(version=2.9.5, branch=HEAD, revision=9e6a2a7a1)"⟧
level=⟦L:info⟧ ts=⟦S:2024-03-12T14:22:01.234567890Z⟧ caller=⟦F:server.go:322⟧ ⟦M:http=[::]:3100 grpc=[::]:9095 msg="server listening on addresses"⟧
level=⟦L:warn⟧ ts=⟦S:2024-03-12T14:22:05.345678901Z⟧ caller=⟦F:logging.go:86⟧ ⟦M:traceID=1a2b3c4d5e6f7a8b orgID=fake msg="POST /loki/api/v1/push (500) 12.345ms Response: \"rate limit exceeded\""⟧
level=⟦L:error⟧ ts=⟦S:2024-03-12T14:22:09.456789012Z⟧ caller=⟦F:flush.go:143⟧ ⟦M:org_id=fake msg="failed to flush" err="failed to flush chunks: store put chunk: context deadline exceeded"⟧

== time series database, short keys
ts=⟦S:2024-03-12T14:22:01.123456Z⟧ lvl=⟦F:info⟧ msg=⟦M:"Welcome to InfluxDB"⟧ log_id=⟦F:0o5Xa1b2000⟧ ⟦M:version=v2.7.5 commit=09a9607fd9 build_date=2024-01-05T17:22:09Z⟧
ts=⟦S:2024-03-12T14:22:01.234567Z⟧ lvl=⟦F:info⟧ msg=⟦M:"Listening"⟧ log_id=⟦F:0o5Xa1b2000⟧ ⟦M:service=tcp-listener transport=http addr=:8086 port=8086⟧
ts=⟦S:2024-03-12T14:22:05.345678Z⟧ lvl=⟦F:warn⟧ msg=⟦M:"internal error not returned to client"⟧ log_id=⟦F:0o5Xa1b2000⟧ ⟦M:handler=error_logger error="context canceled"⟧
ts=⟦S:2024-03-12T14:22:09.456789Z⟧ lvl=⟦F:error⟧ msg=⟦M:"Unable to write gathered points"⟧ log_id=⟦F:0o5Xa1b2000⟧ ⟦M:service=scraper scraper-name="new target" error="database not found"⟧

== Go standard library's text handler
time=⟦S:2024-03-12T14:22:01.123Z⟧ level=⟦L:INFO⟧ ⟦M:msg="config issuer" issuer=https://dex.example.com⟧
time=⟦S:2024-03-12T14:22:01.234Z⟧ level=⟦L:INFO⟧ ⟦M:msg="listening on" server=http address=0.0.0.0:5556⟧
time=⟦S:2024-03-12T14:22:05.345Z⟧ level=⟦L:WARN⟧ ⟦M:msg="failed to authenticate" err="invalid credentials" connector_id=ldap⟧
time=⟦S:2024-03-12T14:22:09.456Z⟧ level=⟦L:ERROR⟧ ⟦M:msg="failed to parse authorization request" err="Unregistered redirect_uri (\"http://evil.example.com\")." request_id=a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6⟧

== container runtime daemon, pairs with a quoted time
time=⟦S:"2024-03-12T14:22:01.123456789Z"⟧ level=⟦L:info⟧ ⟦M:msg="starting containerd" revision=7c3aca7a610df76212171d200ca3811ff6096eb8 version=v1.7.13⟧
time=⟦S:"2024-03-12T14:22:01.234567890Z"⟧ level=⟦L:info⟧ ⟦M:msg="loading plugin \"io.containerd.snapshotter.v1.overlayfs\"..." type=io.containerd.snapshotter.v1⟧
time=⟦S:"2024-03-12T14:22:05.345678901Z"⟧ level=⟦L:warning⟧ ⟦M:msg="cleanup warnings time=\"2024-03-12T14:22:05Z\" level=info msg=\"starting signal loop\" namespace=k8s.io" namespace=k8s.io⟧
time=⟦S:"2024-03-12T14:22:09.456789012Z"⟧ level=⟦L:error⟧ ⟦M:msg="StopPodSandbox for \"a1b2c3\" failed" error="failed to destroy network for sandbox \"a1b2c3\": plugin type=\"calico\" failed (delete): error getting ClusterInformation: connection is unauthorized: Unauthorized"⟧

== container runtime for the kubelet, a stamp with a blank in quotes
time=⟦S:"2024-03-12 14:22:01.123456789Z"⟧ level=⟦L:info⟧ ⟦M:msg="Starting CRI-O, version: 1.29.1, git: 78e179ba8dd3ce462382a17049e8d1f770246af1(clean)"⟧
time=⟦S:"2024-03-12 14:22:01.234567890Z"⟧ level=⟦L:info⟧ ⟦M:msg="Node configuration value for hugetlb cgroup is true"⟧
time=⟦S:"2024-03-12 14:22:05.345678901Z"⟧ level=⟦L:info⟧ ⟦M:msg="Running pod sandbox: default/web-0/POD" id=a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c7d8e9f0a1b2 name=/runtime.v1.RuntimeService/RunPodSandbox⟧
time=⟦S:"2024-03-12 14:22:09.456789012Z"⟧ level=⟦L:warning⟧ ⟦M:msg="Failed to find container exit file for 1a2b3c: timed out waiting for the condition" id=9f8e7d6c-5b4a-3c2d-1e0f-a9b8c7d6e5f4 name=/runtime.v1.RuntimeService/StopContainer⟧

== network plugin agent, pairs with a subsystem last
level=⟦L:info⟧ ⟦M:msg="Memory available for map entries (0.003% of 16777216000B): 503316B" subsys=config⟧
level=⟦L:info⟧ ⟦M:msg="Compiled new BPF template" BPFCompilationTime=1.234567s file-path=/var/run/cilium/state/templates/1a2b3c/bpf_host.o subsys=datapath-loader⟧
level=⟦L:warning⟧ ⟦M:msg="Unable to update ipcache map entry on pod add" error="ipcache entry owned by kvstore or agent" hostIP=10.0.0.5 k8sNamespace=default k8sPodName=web-0 podIP=10.244.1.7 subsys=k8s-watcher⟧
level=⟦L:error⟧ ⟦M:msg="Error while rewriting endpoint BPF program" containerID=a1b2c3d4e5 endpointID=1234 error="Failed to load prog with ip: exit status 1" subsys=endpoint⟧

== web framework request lines as key=value
method=⟦F:GET⟧ path=⟦F:/users⟧ format=⟦F:html⟧ controller=⟦F:UsersController⟧ action=⟦F:index⟧ status=⟦F:200⟧ duration=⟦F:12.34⟧ view=⟦F:5.67⟧ db=⟦F:1.23⟧
method=⟦F:POST⟧ path=⟦F:/users⟧ format=⟦F:json⟧ controller=⟦F:UsersController⟧ action=⟦F:create⟧ status=⟦F:201⟧ duration=⟦F:45.60⟧ view=⟦F:0.89⟧ db=⟦F:30.12⟧
method=⟦F:GET⟧ path=⟦F:/users/42⟧ format=⟦F:html⟧ controller=⟦F:UsersController⟧ action=⟦F:show⟧ status=⟦F:404⟧ duration=⟦F:3.21⟧ view=⟦F:0.00⟧ db=⟦F:0.98⟧
method=⟦F:GET⟧ path=⟦F:/health⟧ format=⟦F:*/*⟧ controller=⟦F:Rails::HealthController⟧ action=⟦F:show⟧ status=⟦F:200⟧ duration=⟦F:0.52⟧ view=⟦F:0.31⟧

== directory server, hex stamps and connection pairs
⟦S:65f0a1b2⟧ conn=⟦F:1001⟧ ⟦M:fd=12 ACCEPT from IP=10.0.0.9:51514 (IP=0.0.0.0:389)⟧
⟦S:65f0a1b2⟧ conn=⟦F:1001⟧ ⟦M:op=0 BIND dn="cn=admin,dc=example,dc=org" method=128⟧
⟦S:65f0a1b3⟧ conn=⟦F:1001⟧ ⟦M:op=1 SRCH base="dc=example,dc=org" scope=2 deref=0 filter="(uid=alice)"⟧
⟦S:65f0a1b3⟧ conn=⟦F:1001⟧ ⟦M:op=1 SEARCH RESULT tag=101 err=0 qtime=0.000012 etime=0.000345 nentries=1 text=⟧
⟦S:65f0a1b4⟧ conn=⟦F:1001⟧ ⟦M:fd=12 closed⟧

== name server, query lines with a category
⟦S:12-Mar-2024 14:22:01.123⟧ ⟦F:queries⟧: ⟦L:info⟧: ⟦M:client @0x7f1c2a3b4c5d 10.0.0.9#51514 (example.com): query: example.com IN A +E(0)K (10.0.0.2)⟧
⟦S:12-Mar-2024 14:22:02.456⟧ ⟦F:general⟧: ⟦L:notice⟧: ⟦M:all zones loaded⟧
⟦S:12-Mar-2024 14:22:05.789⟧ ⟦F:lame-servers⟧: ⟦L:info⟧: ⟦M:REFUSED unexpected RCODE resolving 'example.org/NS/IN': 192.0.2.53#53⟧
⟦S:12-Mar-2024 14:22:09.001⟧ ⟦F:security⟧: ⟦L:error⟧: ⟦M:client @0x7f1c2a3b4c6e 10.0.0.7#40001 (example.com): zone transfer 'example.com/AXFR/IN' denied⟧

== VPN server, a microsecond field and a peer address
⟦S:2024-03-12 14:22:01⟧ us=⟦F:123456⟧ ⟦M:OpenVPN 2.6.3 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO] [LZ4] [EPOLL]⟧
⟦S:2024-03-12 14:22:05⟧ us=⟦F:234567⟧ ⟦F:⟦F:10.0.0.9⟧:⟦F:51514⟧⟧ ⟦M:TLS: Initial packet from [AF_INET]10.0.0.9:51514, sid=1a2b3c4d 5e6f7a8b⟧
⟦S:2024-03-12 14:22:06⟧ us=⟦F:345678⟧ ⟦F:⟦F:alice⟧/⟦F:10.0.0.9⟧:⟦F:51514⟧⟧ ⟦M:MULTI_sva: pool returned IPv4=10.8.0.6, IPv6=(Not enabled)⟧
⟦S:2024-03-12 14:22:09⟧ us=⟦F:456789⟧ ⟦F:⟦F:alice⟧/⟦F:10.0.0.9⟧:⟦F:51514⟧⟧ ⟦M:SIGTERM[soft,remote-exit] received, client-instance exiting⟧

== mail transfer agent, message ids and flags
⟦S:2024-03-12 14:22:01⟧ ⟦F:1rk2AB-000123-Cd⟧ ⟦F:<=⟧ ⟦M:alice@example.com H=(client.example.com) [10.0.0.9] P=esmtp S=1234 id=a1b2c3@client.example.com⟧
⟦S:2024-03-12 14:22:02⟧ ⟦F:1rk2AB-000123-Cd⟧ ⟦F:=>⟧ ⟦M:bob@example.org R=dnslookup T=remote_smtp H=mx.example.org [192.0.2.25] C="250 OK id=1rk2AC-0001"⟧
⟦S:2024-03-12 14:22:02⟧ ⟦F:1rk2AB-000123-Cd⟧ ⟦M:Completed⟧
⟦S:2024-03-12 14:22:05⟧ ⟦M:H=(spammer) [203.0.113.7] F=<x@spam.example> rejected RCPT <alice@example.com>: relay not permitted⟧

== FTP server, the pid and user in brackets
⟦S:Tue Mar 12 14:22:01 2024⟧ [⟦F:pid ⟦F:812⟧⟧] ⟦M:CONNECT: Client "10.0.0.9"⟧
⟦S:Tue Mar 12 14:22:02 2024⟧ [⟦F:pid ⟦F:811⟧⟧] [⟦F:alice⟧] ⟦M:OK LOGIN: Client "10.0.0.9"⟧
⟦S:Tue Mar 12 14:22:05 2024⟧ [⟦F:pid ⟦F:813⟧⟧] [⟦F:alice⟧] ⟦M:OK UPLOAD: Client "10.0.0.9", "/upload/report.csv", 10240 bytes, 512.00Kbyte/sec⟧
⟦S:Tue Mar 12 14:22:09 2024⟧ [⟦F:pid ⟦F:814⟧⟧] [⟦F:bob⟧] ⟦M:FAIL LOGIN: Client "10.0.0.7"⟧

== small forward proxy, the level first and padded
⟦L:INFO⟧      ⟦S:Mar 12 14:22:01.123⟧ [⟦F:7⟧]: ⟦M:Initializing tinyproxy ...⟧
⟦L:CONNECT⟧   ⟦S:Mar 12 14:22:05.456⟧ [⟦F:8⟧]: ⟦M:Connect (file descriptor 5): 10.0.0.9⟧
⟦L:NOTICE⟧    ⟦S:Mar 12 14:22:05.789⟧ [⟦F:8⟧]: ⟦M:Proxying refused on filtered domain "ads.example.com"⟧
⟦L:ERROR⟧     ⟦S:Mar 12 14:22:09.001⟧ [⟦F:9⟧]: ⟦M:opensock: Could not retrieve address info for "nowhere.invalid"⟧

== telephony server, the level with the thread in brackets
[⟦S:Mar 12 14:22:01⟧] ⟦L:NOTICE⟧[⟦F:812⟧]: ⟦F:⟦F:chan_sip.c⟧:⟦F:24587⟧⟧ ⟦F:handle_request_register⟧: ⟦M:Registration from '"100" <sip:100@10.0.0.2>' failed for '10.0.0.9:5060' - Wrong password⟧
[⟦S:Mar 12 14:22:02⟧] ⟦L:VERBOSE⟧[⟦F:813⟧][⟦F:C-00000001⟧] ⟦F:⟦F:pbx.c⟧:⟦F:2904⟧⟧ ⟦F:pbx_extension_helper⟧: ⟦M:Executing [100@internal:1] Dial("PJSIP/101-00000001", "PJSIP/100,30") in new stack⟧
[⟦S:Mar 12 14:22:05⟧] ⟦L:WARNING⟧[⟦F:814⟧]: ⟦F:⟦F:res_pjsip_registrar.c⟧:⟦F:1195⟧⟧ ⟦F:register_aor_core⟧: ⟦M:Registration attempt from 10.0.0.7 rejected⟧
[⟦S:Mar 12 14:22:09⟧] ⟦L:ERROR⟧[⟦F:815⟧]: ⟦F:⟦F:res_rtp_asterisk.c⟧:⟦F:3356⟧⟧ ⟦F:__rtp_recvfrom⟧: ⟦M:RTP Read too short⟧

== intrusion banner, a logger padded to a column and a jail
⟦S:2024-03-12 14:22:01,123⟧ ⟦F:fail2ban.server⟧         [⟦F:1⟧]: ⟦L:INFO⟧    ⟦M:Starting Fail2ban v1.0.2⟧
⟦S:2024-03-12 14:22:05,456⟧ ⟦F:fail2ban.filter⟧         [⟦F:812⟧]: ⟦L:INFO⟧    ⟦M:[sshd] Found 10.0.0.9 - 2024-03-12 14:22:05⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦F:fail2ban.actions⟧        [⟦F:812⟧]: ⟦L:NOTICE⟧  ⟦M:[sshd] Ban 10.0.0.9⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦F:fail2ban.utils⟧          [⟦F:812⟧]: ⟦L:ERROR⟧   ⟦M:7f1c2a3b4c5d -- returned 1⟧

== process supervisor
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧ ⟦M:Set uid to user 0 succeeded⟧
⟦S:2024-03-12 14:22:01,456⟧ ⟦L:INFO⟧ ⟦M:spawned: 'nginx' with pid 7⟧
⟦S:2024-03-12 14:22:02,789⟧ ⟦L:INFO⟧ ⟦M:success: nginx entered RUNNING state, process has stayed up for > than 1 seconds (startsecs)⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:WARN⟧ ⟦M:exited: worker (exit status 1; not expected)⟧
⟦S:2024-03-12 14:22:10,002⟧ ⟦L:CRIT⟧ ⟦M:Server 'unix_http_server' running without any HTTP authentication checking⟧

== container init system's service manager
⟦F:s6-rc⟧: ⟦L:info⟧: ⟦M:service s6rc-oneshot-runner: starting⟧
⟦F:s6-rc⟧: ⟦L:info⟧: ⟦M:service legacy-cont-init successfully started⟧
⟦F:cont-init⟧: ⟦L:info⟧: ⟦M:running /etc/cont-init.d/01-setup⟧
⟦F:s6-rc⟧: ⟦L:warning⟧: ⟦M:unable to start service nginx: command exited 1⟧
⟦F:s6-overlay-suexec⟧: ⟦L:fatal⟧: ⟦M:can only run as pid 1⟧

== runtime security alerts
⟦S:2024-03-12T14:22:01.123456789+0000⟧: ⟦L:Notice⟧ ⟦M:A shell was spawned in a container with an attached terminal (evt_type=execve user=root user_uid=0 process=bash parent=runc command=bash terminal=34816 container_id=a1b2c3d4e5f6 container_name=web)⟧
⟦S:2024-03-12T14:22:05.234567890+0000⟧: ⟦L:Warning⟧ ⟦M:Sensitive file opened for reading by non-trusted program (file=/etc/shadow process=cat command=cat /etc/shadow container_id=a1b2c3d4e5f6)⟧
⟦S:2024-03-12T14:22:09.345678901+0000⟧: ⟦L:Critical⟧ ⟦M:Detected ptrace PTRACE_ATTACH attempt (proc_pcmdline=gdb -p 1 evt_type=ptrace user=root process=gdb container_id=a1b2c3d4e5f6)⟧
⟦S:2024-03-12T14:22:10.456789012+0000⟧: ⟦L:Error⟧ ⟦M:Packet socket was created in a container (evt_type=socket user=root socket_info=domain=17(AF_PACKET) container_id=b2c3d4e5f6a7)⟧

== image vulnerability scanner, a check in brackets after the level
⟦S:2024-03-12T14:22:01Z⟧⇥⟦L:INFO⟧⇥[⟦F:vuln⟧] ⟦M:Vulnerability scanning is enabled⟧
⟦S:2024-03-12T14:22:01Z⟧⇥⟦L:INFO⟧⇥[⟦F:secret⟧] ⟦M:Secret scanning is enabled⟧
⟦S:2024-03-12T14:22:05Z⟧⇥⟦L:INFO⟧⇥⟦M:Detected OS⇥family="debian" version="12.5"⟧
⟦S:2024-03-12T14:22:06Z⟧⇥⟦L:WARN⟧⇥[⟦F:vulndb⟧] ⟦M:Trivy DB may be outdated⟧
⟦S:2024-03-12T14:22:09Z⟧⇥⟦L:FATAL⟧⇥⟦M:Fatal error⇥run error: image scan error: unable to initialize a scanner⟧

== container registry, the caller in brackets and an optional request id
⟦S:2024-03-12T14:22:01Z⟧ [⟦L:INFO⟧] [⟦F:⟦F:/core/main.go⟧:⟦F:171⟧⟧]: ⟦M:Version: v2.10.0, Git commit: 2a3b4c5d⟧
⟦S:2024-03-12T14:22:05Z⟧ [⟦L:WARNING⟧] [⟦F:⟦F:/core/auth/authenticator.go⟧:⟦F:157⟧⟧][⟦F:requestID="⟦F:a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6⟧"⟧]: ⟦M:Login failed, locking alice, and sleep for 1.5s⟧
⟦S:2024-03-12T14:22:09Z⟧ [⟦L:ERROR⟧] [⟦F:⟦F:/lib/http/error.go⟧:⟦F:56⟧⟧]: ⟦M:{"errors":[{"code":"NOT_FOUND","message":"artifact library/nginx:1.25 not found"}]}⟧
⟦S:2024-03-12T14:22:10Z⟧ [⟦L:DEBUG⟧] [⟦F:⟦F:/pkg/task/dao/execution.go⟧:⟦F:471⟧⟧]: ⟦M:skip updating the status of execution 12⟧

== authenticating reverse proxy
[⟦S:2024/03/12 14:22:01⟧] [⟦F:⟦F:oauthproxy.go⟧:⟦F:866⟧⟧] ⟦M:Error loading cookied session: cookie "_oauth2_proxy" not present, removing session⟧
[⟦S:2024/03/12 14:22:01⟧] [⟦F:⟦F:main.go⟧:⟦F:60⟧⟧] ⟦M:OAuthProxy configured for OpenID Connect Client ID: web⟧
[⟦S:2024/03/12 14:22:02⟧] [⟦F:⟦F:proxy.go⟧:⟦F:89⟧⟧] ⟦M:mapping path "/" => upstream "http://web:8080/"⟧
[⟦S:2024/03/12 14:22:05⟧] [⟦F:⟦F:oauthproxy.go⟧:⟦F:1035⟧⟧] ⟦M:10.0.0.9:51514 ("10.0.0.9") Authenticated via OAuth2: Session{email:alice@example.com user:alice}⟧

== tunnel daemon, three-letter levels after an ISO stamp
⟦S:2024-03-12T14:22:01Z⟧ ⟦L:INF⟧ ⟦M:Starting tunnel tunnelID=a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6⟧
⟦S:2024-03-12T14:22:02Z⟧ ⟦L:INF⟧ ⟦M:Registered tunnel connection connIndex=0 connection=1a2b3c4d event=0 ip=198.41.192.7 location=fra08 protocol=quic⟧
⟦S:2024-03-12T14:22:05Z⟧ ⟦L:WRN⟧ ⟦M:Your version 2024.2.1 is outdated. We recommend upgrading it to 2024.3.0⟧
⟦S:2024-03-12T14:22:09Z⟧ ⟦L:ERR⟧  ⟦M:error="Unable to reach the origin service. The service may be down: dial tcp 10.96.0.15:80: connect: connection refused" cfRay=8a1b2c3d4e5f6a7b-FRA event=1 ingressRule=0 originService=http://web.default:80⟧

== chart installer's debug output, the caller first
⟦F:⟦F:install.go⟧:⟦F:214⟧⟧: [⟦L:debug⟧] ⟦M:Original chart version: ""⟧
⟦F:⟦F:install.go⟧:⟦F:231⟧⟧: [⟦L:debug⟧] ⟦M:CHART PATH: /root/.cache/helm/repository/web-1.2.3.tgz⟧
⟦F:⟦F:client.go⟧:⟦F:142⟧⟧: [⟦L:debug⟧] ⟦M:creating 3 resource(s)⟧
⟦F:⟦F:wait.go⟧:⟦F:66⟧⟧: [⟦L:debug⟧] ⟦M:beginning wait for 3 resources with timeout of 5m0s⟧
⟦F:⟦F:ready.go⟧:⟦F:303⟧⟧: [⟦L:debug⟧] ⟦M:Deployment is not ready: default/web. 0 out of 1 expected pods are ready⟧

== Go router's request logger with request ids
⟦S:2024/03/12 14:22:01⟧ [⟦F:web-0/a1B2c3D4e5-000001⟧] "⟦F:GET⟧ ⟦F:http://localhost:3333/⟧ ⟦F:HTTP/1.1⟧" from ⟦F:⟦F:10.0.0.9⟧:⟦F:51514⟧⟧ - ⟦F:200⟧ ⟦F:12B⟧ in ⟦F:45.2µs⟧
⟦S:2024/03/12 14:22:02⟧ [⟦F:web-0/a1B2c3D4e5-000002⟧] "⟦F:POST⟧ ⟦F:http://api.example.com/orders⟧ ⟦F:HTTP/2.0⟧" from ⟦F:⟦F:10.244.1.7⟧:⟦F:40112⟧⟧ - ⟦F:201⟧ ⟦F:87B⟧ in ⟦F:12.345ms⟧
⟦S:2024/03/12 14:22:05⟧ [⟦F:web-0/a1B2c3D4e5-000003⟧] "⟦F:GET⟧ ⟦F:http://localhost:3333/missing⟧ ⟦F:HTTP/1.1⟧" from ⟦F:⟦F:[::1]⟧:⟦F:61000⟧⟧ - ⟦F:404⟧ ⟦F:19B⟧ in ⟦F:8.1µs⟧
⟦S:2024/03/12 14:22:09⟧ [⟦F:web-0/a1B2c3D4e5-000004⟧] "⟦F:DELETE⟧ ⟦F:http://api.example.com/orders/7⟧ ⟦F:HTTP/1.1⟧" from ⟦F:⟦F:10.0.0.9⟧:⟦F:51520⟧⟧ - ⟦F:500⟧ ⟦F:22B⟧ in ⟦F:1.203s⟧

== Go web framework, a letter level and the caller in brackets
⟦S:2024/03/12 14:22:01.123⟧ [⟦L:I⟧] [⟦F:⟦F:server.go⟧:⟦F:280⟧⟧]  ⟦M:http server Running on http://:8080⟧
⟦S:2024/03/12 14:22:02.456⟧ [⟦L:D⟧] [⟦F:⟦F:router.go⟧:⟦F:1015⟧⟧]  ⟦M:|      10.0.0.9| 200 |   1.234ms|   match| GET      /api/users   r:/api/users⟧
⟦S:2024/03/12 14:22:05.789⟧ [⟦L:W⟧] [⟦F:⟦F:config.go⟧:⟦F:112⟧⟧]  ⟦M:init global config instance failed⟧
⟦S:2024/03/12 14:22:09.001⟧ [⟦L:E⟧] [⟦F:⟦F:orm.go⟧:⟦F:77⟧⟧]  ⟦M:register db Ping `default`, dial tcp 10.96.0.5:3306: connect: connection refused⟧

== message queue daemons, the program in brackets first
[⟦F:nsqd⟧] ⟦S:2024/03/12 14:22:01.123456⟧ ⟦L:INFO⟧: ⟦M:nsqd v1.3.0 (built w/go1.21.5)⟧
[⟦F:nsqd⟧] ⟦S:2024/03/12 14:22:01.234567⟧ ⟦L:INFO⟧: ⟦M:TCP: listening on [::]:4150⟧
[⟦F:nsqd⟧] ⟦S:2024/03/12 14:22:05.345678⟧ ⟦L:WARNING⟧: ⟦M:client(10.0.0.9:51514) - heartbeat timeout⟧
[⟦F:nsqlookupd⟧] ⟦S:2024/03/12 14:22:09.456789⟧ ⟦L:ERROR⟧: ⟦M:client(10.0.0.9:51520): bad protocol magic '  V1'⟧

== Node logger's pretty printer, pid and host in parentheses
[⟦S:14:22:01.123⟧] ⟦L:INFO⟧ (⟦F:4821⟧ on ⟦F:web-0⟧): ⟦M:Server listening at http://0.0.0.0:3000⟧
[⟦S:14:22:02.456⟧] ⟦L:INFO⟧ (⟦F:4821⟧ on ⟦F:web-0⟧): ⟦M:incoming request⟧
[⟦S:14:22:05.789⟧] ⟦L:WARN⟧ (⟦F:4821⟧ on ⟦F:web-0⟧): ⟦M:Route GET:/favicon.ico not found⟧
[⟦S:14:22:09.001⟧] ⟦L:ERROR⟧ (⟦F:4822⟧ on ⟦F:web-1⟧): ⟦M:connect ECONNREFUSED 10.96.0.5:5432⟧
[⟦S:14:22:10.002⟧] ⟦L:FATAL⟧ (⟦F:4822⟧ on ⟦F:web-1⟧): ⟦M:uncaught exception⟧

== Node JSON logger's short output
⟦S:14:22:01.123Z⟧  ⟦L:INFO⟧ ⟦F:orders⟧: ⟦M:listening (url=http://0.0.0.0:8080)⟧
⟦S:14:22:02.456Z⟧ ⟦L:DEBUG⟧ ⟦F:orders/db⟧: ⟦M:pool ready (size=10)⟧
⟦S:14:22:05.789Z⟧  ⟦L:WARN⟧ ⟦F:orders⟧: ⟦M:slow request (path=/api/orders, ms=2300)⟧
⟦S:14:22:09.001Z⟧ ⟦L:ERROR⟧ ⟦F:orders/db⟧: ⟦M:query failed (err=timeout)⟧

== Node logging library's default layout
[⟦S:2024-03-12T14:22:01.123⟧] [⟦L:INFO⟧] ⟦F:default⟧ - ⟦M:Server started on port 3000⟧
[⟦S:2024-03-12T14:22:02.456⟧] [⟦L:DEBUG⟧] ⟦F:db⟧ - ⟦M:Connected to mongodb://mongo:27017/shop⟧
[⟦S:2024-03-12T14:22:05.789⟧] [⟦L:WARN⟧] ⟦F:http⟧ - ⟦M:::ffff:10.0.0.9 - - "GET /api/x HTTP/1.1" 404 9 "" "curl/8.5.0"⟧
[⟦S:2024-03-12T14:22:09.001⟧] [⟦L:ERROR⟧] ⟦F:default⟧ - ⟦M:Unhandled rejection Error: ECONNRESET⟧

== Node web framework's request logger, arrows for in and out
  ⟦F:<--⟧ ⟦F:GET⟧ ⟦F:/api/users⟧
  ⟦F:-->⟧ ⟦F:GET⟧ ⟦F:/api/users⟧ ⟦F:200⟧ ⟦F:12ms⟧ ⟦F:1.2kb⟧
  ⟦F:<--⟧ ⟦F:POST⟧ ⟦F:/api/login⟧
  ⟦F:-->⟧ ⟦F:POST⟧ ⟦F:/api/login⟧ ⟦F:401⟧ ⟦F:3ms⟧ ⟦F:27b⟧
  ⟦F:xxx⟧ ⟦F:GET⟧ ⟦F:/api/orders⟧ ⟦F:500⟧ ⟦F:1,203ms⟧ ⟦F:-⟧

== Ruby application server, the pid in brackets
[⟦F:7⟧] ⟦M:Puma starting in cluster mode...⟧
[⟦F:7⟧] ⟦M:* Puma version: 6.4.2 (ruby 3.3.0-p0) ("The Eagle of Durango")⟧
[⟦F:7⟧] ⟦M:* Listening on http://0.0.0.0:3000⟧
[⟦F:7⟧] ⟦M:- Worker 0 (PID: 12) booted in 1.23s, phase: 0⟧
[⟦F:12⟧] ⟦M:Early termination of worker⟧

== Perl web framework, pid, level and an optional request id
[⟦S:2024-03-12 14:22:01.12345⟧] [⟦F:7⟧] [⟦L:info⟧] ⟦M:Listening at "http://*:3000"⟧
[⟦S:2024-03-12 14:22:02.23456⟧] [⟦F:7⟧] [⟦L:debug⟧] [⟦F:a1b2c3d4⟧] ⟦M:GET "/api/users"⟧
[⟦S:2024-03-12 14:22:02.24567⟧] [⟦F:7⟧] [⟦L:debug⟧] [⟦F:a1b2c3d4⟧] ⟦M:200 OK (0.012345s, 81.004/s)⟧
[⟦S:2024-03-12 14:22:09.01234⟧] [⟦F:8⟧] [⟦L:error⟧] [⟦F:e5f6a7b8⟧] ⟦M:Can't locate object method "x" via package "App::Controller::Users" at lib/App/Controller/Users.pm line 12.⟧

== Swift web framework, a padded level in brackets
[ ⟦L:NOTICE⟧ ] ⟦M:Server starting on http://0.0.0.0:8080⟧
[ ⟦L:INFO⟧ ] ⟦M:GET /hello [request-id: 1A2B3C4D-5E6F-7A8B-9C0D-E1F2A3B4C5D6]⟧
[ ⟦L:WARNING⟧ ] ⟦M:Abort.404: Not Found [request-id: 7E8F9A0B-1C2D-3E4F-5A6B-7C8D9E0F1A2B]⟧
[ ⟦L:ERROR⟧ ] ⟦M:Connection refused (errno: 111) [database-id: psql]⟧

== Python job queue worker, the queue before the job
⟦S:14:22:01⟧ ⟦M:Worker rq:worker:a1b2c3d4e5f6 started with PID 7, version 1.16.1⟧
⟦S:14:22:01⟧ ⟦M:*** Listening on default...⟧
⟦S:14:22:05⟧ ⟦F:default⟧: ⟦M:tasks.send_email(42) (a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6)⟧
⟦S:14:22:06⟧ ⟦F:default⟧: ⟦M:Job OK (a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6)⟧

== Python task processing library, every field in brackets
[⟦S:2024-03-12 14:22:01,123⟧] [⟦F:PID ⟦F:7⟧⟧] [⟦F:MainThread⟧] [⟦F:dramatiq.MainProcess⟧] [⟦L:INFO⟧] ⟦M:Dramatiq '1.16.0' is booting up.⟧
[⟦S:2024-03-12 14:22:05,456⟧] [⟦F:PID ⟦F:12⟧⟧] [⟦F:Thread-4⟧] [⟦F:dramatiq.worker.WorkerThread⟧] [⟦L:ERROR⟧] ⟦M:Failed to process message send_email(42) with unhandled exception.⟧
[⟦S:2024-03-12 14:22:05,789⟧] [⟦F:PID ⟦F:12⟧⟧] [⟦F:Thread-2⟧] [⟦F:dramatiq.middleware.retries.Retries⟧] [⟦L:INFO⟧] ⟦M:Retrying message 'a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6' in 12345 milliseconds.⟧
[⟦S:2024-03-12 14:22:09,001⟧] [⟦F:PID ⟦F:7⟧⟧] [⟦F:MainThread⟧] [⟦F:dramatiq.MainProcess⟧] [⟦L:WARNING⟧] ⟦M:Worker with PID 12 exited unexpectedly (code -9). Shutting down...⟧

== Python ASGI server for websockets, a padded level
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧     ⟦M:Starting server at tcp:port=8000:interface=0.0.0.0⟧
⟦S:2024-03-12 14:22:01,456⟧ ⟦L:INFO⟧     ⟦M:HTTP/2 support not enabled (install the http2 and tls Twisted extras)⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARNING⟧  ⟦M:Application instance <Task pending name='Task-12'> for connection <WebRequest at 0x7f1c2a3b4c5d method=GET uri=/ws/ clientproto=HTTP/1.1> took too long to shut down and was killed.⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧    ⟦M:Exception inside application: Connection refused⟧

== Python crawler framework, the logger in brackets before the level
⟦S:2024-03-12 14:22:01⟧ [⟦F:scrapy.utils.log⟧] ⟦L:INFO⟧: ⟦M:Scrapy 2.11.1 started (bot: shop)⟧
⟦S:2024-03-12 14:22:02⟧ [⟦F:scrapy.core.engine⟧] ⟦L:INFO⟧: ⟦M:Spider opened⟧
⟦S:2024-03-12 14:22:03⟧ [⟦F:scrapy.core.engine⟧] ⟦L:DEBUG⟧: ⟦M:Crawled (200) <GET https://shop.example.com/> (referer: None)⟧
⟦S:2024-03-12 14:22:09⟧ [⟦F:scrapy.core.scraper⟧] ⟦L:ERROR⟧: ⟦M:Spider error processing <GET https://shop.example.com/p/7> (referer: https://shop.example.com/)⟧

== Python structured logger's console renderer
⟦S:2024-03-12 14:22:01⟧ [⟦L:info⟧     ] ⟦M:user logged in                 user_id=7⟧
⟦S:2024-03-12 14:22:02⟧ [⟦L:debug⟧    ] ⟦M:cache hit                      key=user:7⟧
⟦S:2024-03-12 14:22:05⟧ [⟦L:warning⟧  ] ⟦M:slow query                     duration_ms=2300 table=orders⟧
⟦S:2024-03-12 14:22:09⟧ [⟦L:error⟧    ] ⟦M:payment failed                 order_id=5521 reason='card declined'⟧

== notebook server, letter level, stamp and application in one bracket
[⟦L:I⟧ ⟦S:2024-03-12 14:22:01.123⟧ ⟦F:ServerApp⟧] ⟦M:Jupyter Server 2.13.0 is running at:⟧
[⟦L:I⟧ ⟦S:2024-03-12 14:22:01.234⟧ ⟦F:LabApp⟧] ⟦M:JupyterLab application directory is /opt/conda/share/jupyter/lab⟧
[⟦L:W⟧ ⟦S:2024-03-12 14:22:05.345⟧ ⟦F:ServerApp⟧] ⟦M:404 GET /api/kernels/a1b2 (10.0.0.9): Kernel does not exist: a1b2⟧
[⟦L:E⟧ ⟦S:2024-03-12 14:22:09.456⟧ ⟦F:ServerApp⟧] ⟦M:Uncaught exception GET /api/contents (10.0.0.9)⟧

== distributed computing runtime, a tab after the stamp
⟦S:2024-03-12 14:22:01,123⟧⇥⟦L:INFO⟧ ⟦F:⟦F:worker.py⟧:⟦F:1724⟧⟧ -- ⟦M:Started a local Ray instance. View the dashboard at 127.0.0.1:8265⟧
⟦S:2024-03-12 14:22:01,456⟧⇥⟦L:INFO⟧ ⟦F:⟦F:usage_lib.py⟧:⟦F:416⟧⟧ -- ⟦M:Usage stats collection is enabled by default.⟧
⟦S:2024-03-12 14:22:05,789⟧⇥⟦L:WARNING⟧ ⟦F:⟦F:worker.py⟧:⟦F:2037⟧⟧ -- ⟦M:Warning: The actor Trainer is very large (52 MiB).⟧
⟦S:2024-03-12 14:22:09,001⟧⇥⟦L:ERROR⟧ ⟦F:⟦F:worker.py⟧:⟦F:406⟧⟧ -- ⟦M:Unhandled error (suppress with 'RAY_IGNORE_UNHANDLED_ERRORS=1'): ray::train() (pid=4821, ip=10.244.1.7)⟧

== model server, a colon after the stamp and a letter level
⟦S:2024-03-12 14:22:01.123456⟧: ⟦L:I⟧ ⟦F:⟦F:tensorflow_serving/model_servers/server.cc⟧:⟦F:74⟧⟧] ⟦M:Building single TensorFlow model file config:  model_name: resnet model_base_path: /models/resnet⟧
⟦S:2024-03-12 14:22:02.234567⟧: ⟦L:I⟧ ⟦F:⟦F:external/org_tensorflow/tensorflow/cc/saved_model/loader.cc⟧:⟦F:83⟧⟧] ⟦M:Reading SavedModel from: /models/resnet/1⟧
⟦S:2024-03-12 14:22:05.345678⟧: ⟦L:W⟧ ⟦F:⟦F:tensorflow_serving/sources/storage_path/file_system_storage_path_source.cc⟧:⟦F:268⟧⟧] ⟦M:No versions of servable resnet found under base path /models/resnet⟧
⟦S:2024-03-12 14:22:09.456789⟧: ⟦L:E⟧ ⟦F:⟦F:tensorflow_serving/util/retrier.cc⟧:⟦F:40⟧⟧] ⟦M:Loading servable: {name: resnet version: 2} failed: NOT_FOUND⟧

== Python async web framework's access log
⟦F:10.0.0.9⟧ [⟦S:12/Mar/2024:14:22:01 +0000⟧] "⟦F:GET⟧ ⟦F:/api/items⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:164⟧ "⟦F:-⟧" "⟦F:curl/8.5.0⟧"
⟦F:10.244.1.7⟧ [⟦S:12/Mar/2024:14:22:02 +0000⟧] "⟦F:POST⟧ ⟦F:/api/items⟧ ⟦F:HTTP/1.1⟧" ⟦F:201⟧ ⟦F:57⟧ "⟦F:https://shop.example.com/⟧" "⟦F:Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36⟧"
⟦F:10.0.0.9⟧ [⟦S:12/Mar/2024:14:22:05 +0000⟧] "⟦F:GET⟧ ⟦F:/ws⟧ ⟦F:HTTP/1.1⟧" ⟦F:101⟧ ⟦F:0⟧ "⟦F:-⟧" "⟦F:Python/3.12 aiohttp/3.9.3⟧"
⟦F:10.0.0.7⟧ [⟦S:12/Mar/2024:14:22:09 +0000⟧] "⟦F:GET⟧ ⟦F:/missing⟧ ⟦F:HTTP/1.1⟧" ⟦F:404⟧ ⟦F:14⟧ "⟦F:-⟧" "⟦F:kube-probe/1.29⟧"

== C++ logging library, an optional logger name
[⟦S:2024-03-12 14:22:01.123⟧] [⟦L:info⟧] ⟦M:Server started on port 8080⟧
[⟦S:2024-03-12 14:22:02.456⟧] [⟦F:net⟧] [⟦L:warning⟧] ⟦M:Connection from 10.0.0.9 dropped: timeout⟧
[⟦S:2024-03-12 14:22:05.789⟧] [⟦F:db⟧] [⟦L:error⟧] ⟦M:Query failed: SQLITE_BUSY⟧
[⟦S:2024-03-12 14:22:09.001⟧] [⟦L:critical⟧] ⟦M:Out of memory⟧

== Rust logging library's default pattern
⟦S:2024-03-12T14:22:01.123456789+00:00⟧ ⟦L:INFO⟧ ⟦F:my_app⟧ - ⟦M:Starting⟧
⟦S:2024-03-12T14:22:01.234567890+00:00⟧ ⟦L:DEBUG⟧ ⟦F:my_app::config⟧ - ⟦M:Loaded 12 settings from /etc/my_app.toml⟧
⟦S:2024-03-12T14:22:05.345678901+00:00⟧ ⟦L:WARN⟧ ⟦F:rdkafka::client⟧ - ⟦M:librdkafka: FAIL [thrd:kafka:9092/bootstrap]: Connection refused⟧
⟦S:2024-03-12T14:22:09.456789012+00:00⟧ ⟦L:ERROR⟧ ⟦F:my_app::consumer⟧ - ⟦M:commit failed: Broker transport failure⟧

== SQL database fork, a thread number and a bracketed level
⟦S:2024-03-12 14:22:01⟧ ⟦F:0⟧ [⟦L:Note⟧] ⟦M:Starting MariaDB 11.2.3-MariaDB-1:11.2.3+maria~ubu2204 source revision 068a6819eb63bcb01fdfa037c9bf3bf63c33ee42 as process 1⟧
⟦S:2024-03-12 14:22:01⟧ ⟦F:0⟧ [⟦L:Note⟧] ⟦M:InnoDB: Buffer pool(s) load completed at 240312 14:22:01⟧
⟦S:2024-03-12 14:22:05⟧ ⟦F:3⟧ [⟦L:Warning⟧] ⟦M:Aborted connection 3 to db: 'shop' user: 'app' host: '10.0.0.9' (Got an error reading communication packets)⟧
⟦S:2024-03-12 14:22:09⟧ ⟦F:0⟧ [⟦L:ERROR⟧] ⟦M:Can't start server: Bind on TCP/IP port. Got error: 98: Address already in use⟧

== SQL server on Linux, a padded source column
⟦S:2024-03-12 14:22:01.12⟧ ⟦F:Server⟧      ⟦M:Microsoft SQL Server 2022 (RTM-CU11) (KB5032679) - 16.0.4105.2 (X64)⟧
⟦S:2024-03-12 14:22:01.45⟧ ⟦F:spid28s⟧     ⟦M:Starting up database 'master'.⟧
⟦S:2024-03-12 14:22:05.78⟧ ⟦F:Logon⟧       ⟦M:Login failed for user 'sa'. Reason: Password did not match that for the login provided. [CLIENT: 10.0.0.9]⟧
⟦S:2024-03-12 14:22:09.01⟧ ⟦F:spid51⟧      ⟦M:Using 'dbghelp.dll' version '4.0.5'⟧

== SQL proxy, file, line and function before the level
⟦S:2024-03-12 14:22:01⟧ ⟦F:⟦F:ProxySQL_Admin.cpp⟧:⟦F:6010⟧:⟦F:flush_mysql_variables___database_to_runtime()⟧⟧: [⟦L:INFO⟧] ⟦M:Computed checksum for 'LOAD MYSQL VARIABLES TO RUNTIME' was '0x1A2B3C4D5E6F7A8B', with epoch '1710253321'⟧
⟦S:2024-03-12 14:22:05⟧ ⟦F:⟦F:MySQL_Monitor.cpp⟧:⟦F:2831⟧:⟦F:monitor_ping()⟧⟧: [⟦L:ERROR⟧] ⟦M:Server mysql-0:3306 missed 3 heartbeats, shunning it and killing all the connections.⟧
⟦S:2024-03-12 14:22:06⟧ ⟦F:⟦F:MySQL_HostGroups_Manager.cpp⟧:⟦F:3540⟧:⟦F:generate_mysql_servers_table()⟧⟧: [⟦L:WARNING⟧] ⟦M:Shunning server mysql-1:3306 with 5 errors/sec⟧
⟦S:2024-03-12 14:22:09⟧ ⟦F:⟦F:main.cpp⟧:⟦F:1282⟧:⟦F:ProxySQL_daemonize_phase3()⟧⟧: [⟦L:INFO⟧] ⟦M:Starting ProxySQL⟧

== document database, node and process before the message
[⟦L:info⟧] ⟦S:2024-03-12T14:22:01.123456Z⟧ ⟦F:nonode@nohost⟧ <⟦F:0.7.0⟧> ⟦F:--------⟧ ⟦M:Application couch_log started on node nonode@nohost⟧
[⟦L:notice⟧] ⟦S:2024-03-12T14:22:05.234567Z⟧ ⟦F:couchdb@127.0.0.1⟧ <⟦F:0.321.0⟧> ⟦F:a1b2c3d4e5⟧ ⟦M:localhost:5984 10.0.0.9 admin GET /_all_dbs 200 ok 3⟧
[⟦L:error⟧] ⟦S:2024-03-12T14:22:09.345678Z⟧ ⟦F:couchdb@127.0.0.1⟧ <⟦F:0.456.0⟧> ⟦F:--------⟧ ⟦M:Could not open file /opt/couchdb/data/_users.couch: no such file or directory⟧
[⟦L:warning⟧] ⟦S:2024-03-12T14:22:10.456789Z⟧ ⟦F:couchdb@127.0.0.1⟧ <⟦F:0.789.0⟧> ⟦F:--------⟧ ⟦M:creating missing database: _nodes⟧

== multi-model database, an id in brackets and a topic in braces
⟦S:2024-03-12T14:22:01Z⟧ [⟦F:1⟧] ⟦L:INFO⟧ [⟦F:e52b0⟧] {⟦F:general⟧} ⟦M:ArangoDB 3.11.8 [linux] 64bit, using jemalloc, build tags/v3.11.8-0⟧
⟦S:2024-03-12T14:22:02Z⟧ [⟦F:1⟧] ⟦L:INFO⟧ [⟦F:cf3f4⟧] {⟦F:general⟧} ⟦M:ArangoDB (version 3.11.8 [linux]) is ready for business. Have fun!⟧
⟦S:2024-03-12T14:22:05Z⟧ [⟦F:1⟧] ⟦L:WARNING⟧ [⟦F:3ad54⟧] {⟦F:memory⟧} ⟦M:maximum number of memory mappings per process is 65530, which seems too low⟧
⟦S:2024-03-12T14:22:09Z⟧ [⟦F:27⟧] ⟦L:ERROR⟧ [⟦F:a1b2c⟧] {⟦F:replication⟧} ⟦M:could not connect to leader at tcp://10.244.1.7:8529⟧

== wide-column store on a distributed file system
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧  [⟦F:main⟧] ⟦F:master.HMaster⟧: ⟦M:STARTING service HMaster⟧
⟦S:2024-03-12 14:22:02,456⟧ ⟦L:INFO⟧  [⟦F:master/hbase-master-0:16000:becomeActiveMaster⟧] ⟦F:master.HMaster⟧: ⟦M:Active/primary master=hbase-master-0,16000,1710253321000⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARN⟧  [⟦F:RS-EventLoopGroup-1-2⟧] ⟦F:ipc.NettyRpcServer⟧: ⟦M:Connection from 10.0.0.9:51514 reset⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧ [⟦F:RpcServer.default.FPBQ.Fifo.handler=29,queue=2,port=16020⟧] ⟦F:regionserver.HRegion⟧: ⟦M:Failed to flush region orders,,1710253321000.1a2b3c4d.⟧

== graph database, a stamp with an offset and a padded level
⟦S:2024-03-12 14:22:01.123+0000⟧ ⟦L:INFO⟧  ⟦M:Starting...⟧
⟦S:2024-03-12 14:22:05.456+0000⟧ ⟦L:INFO⟧  ⟦M:Bolt enabled on 0.0.0.0:7687.⟧
⟦S:2024-03-12 14:22:06.789+0000⟧ ⟦L:WARN⟧  ⟦M:Use of deprecated setting 'dbms.memory.heap.max_size'.⟧
⟦S:2024-03-12 14:22:09.001+0000⟧ ⟦L:ERROR⟧ ⟦M:Failed to start Neo4j on 0.0.0.0:7474.⟧

== cache server's verbose protocol trace
<⟦F:28⟧ ⟦M:new auto-negotiating client connection⟧
<⟦F:28⟧ ⟦M:get user:7⟧
>⟦F:28⟧ ⟦M:END⟧
<⟦F:29⟧ ⟦M:set session:a1b2 0 3600 128⟧
>⟦F:29⟧ ⟦M:STORED⟧

== MQTT broker on an Erlang runtime, the message as pairs
⟦S:2024-03-12T14:22:01.123456+00:00⟧ [⟦L:info⟧] ⟦M:msg: started_listener, listener: tcp:default, bind: 0.0.0.0:1883⟧
⟦S:2024-03-12T14:22:05.234567+00:00⟧ [⟦L:warning⟧] ⟦M:clientid: sensor-7, msg: client_disconnected, peername: 10.0.0.9:51514, reason: keepalive_timeout⟧
⟦S:2024-03-12T14:22:09.345678+00:00⟧ [⟦L:error⟧] ⟦M:msg: failed_to_connect_to_redis, reason: econnrefused⟧
⟦S:2024-03-12T14:22:10.456789+00:00⟧ [⟦L:notice⟧] ⟦M:msg: cluster_node_down, node: 'emqx@emqx-1.emqx-headless.default.svc.cluster.local'⟧

== message broker, pipes with the logger and thread after the message
⟦S:2024-03-12 14:22:01,123⟧ | ⟦L:INFO⟧  | ⟦M:Apache ActiveMQ 5.18.3 (localhost, ID:broker-0-41234-1710253321000-0:1) started | org.apache.activemq.broker.BrokerService | main⟧
⟦S:2024-03-12 14:22:01,456⟧ | ⟦L:INFO⟧  | ⟦M:Listening for connections at: tcp://broker-0:61616?maximumConnections=1000 | org.apache.activemq.transport.TransportServerThreadSupport | main⟧
⟦S:2024-03-12 14:22:05,789⟧ | ⟦L:WARN⟧  | ⟦M:Transport Connection to: tcp://10.0.0.9:51514 failed: java.io.EOFException | org.apache.activemq.broker.TransportConnection.Transport | ActiveMQ Transport: tcp:///10.0.0.9:51514@61616⟧
⟦S:2024-03-12 14:22:09,001⟧ | ⟦L:ERROR⟧ | ⟦M:Failed to start Apache ActiveMQ | org.apache.activemq.broker.BrokerService | main⟧

== ingress controller's access log, upstream fields at the end
⟦F:10.0.0.9⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:01 +0000⟧] "⟦F:GET⟧ ⟦F:/api/users⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:612⟧ "⟦F:-⟧" "⟦F:curl/8.5.0⟧" ⟦F:87⟧ ⟦F:0.003⟧ [⟦F:default-web-80⟧] [] ⟦F:10.244.1.5:8080⟧ ⟦F:612⟧ ⟦F:0.004⟧ ⟦M:200 0a1b2c3d4e5f60718293a4b5c6d7e8f9⟧
⟦F:10.0.0.7⟧ - ⟦F:alice⟧ [⟦S:12/Mar/2024:14:22:02 +0000⟧] "⟦F:POST⟧ ⟦F:/api/orders⟧ ⟦F:HTTP/2.0⟧" ⟦F:201⟧ ⟦F:87⟧ "⟦F:https://shop.example.com/⟧" "⟦F:Mozilla/5.0 (X11; Linux x86_64)⟧" ⟦F:512⟧ ⟦F:0.045⟧ [⟦F:shop-api-8080⟧] [] ⟦F:10.244.2.9:8080⟧ ⟦F:87⟧ ⟦F:0.044⟧ ⟦M:201 1b2c3d4e5f60718293a4b5c6d7e8f90a⟧
⟦F:10.0.0.9⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:05 +0000⟧] "⟦F:GET⟧ ⟦F:/slow⟧ ⟦F:HTTP/1.1⟧" ⟦F:504⟧ ⟦F:160⟧ "⟦F:-⟧" "⟦F:curl/8.5.0⟧" ⟦F:80⟧ ⟦F:60.001⟧ [⟦F:default-web-80⟧] [] ⟦F:10.244.1.5:8080⟧ ⟦F:0⟧ ⟦F:60.000⟧ ⟦M:504 2c3d4e5f60718293a4b5c6d7e8f90a1b⟧

== edge router's access log, router and backend after the agent
⟦F:10.42.0.1⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:01 +0000⟧] "⟦F:GET⟧ ⟦F:/api⟧ ⟦F:HTTP/1.1⟧" ⟦F:200⟧ ⟦F:512⟧ "⟦F:-⟧" "⟦F:curl/8.5.0⟧" ⟦F:42⟧ "⟦F:api@kubernetes⟧" "⟦F:http://10.42.1.7:8080⟧" ⟦F:3ms⟧
⟦F:10.42.0.1⟧ - ⟦F:alice⟧ [⟦S:12/Mar/2024:14:22:02 +0000⟧] "⟦F:POST⟧ ⟦F:/login⟧ ⟦F:HTTP/2.0⟧" ⟦F:302⟧ ⟦F:0⟧ "⟦F:https://shop.example.com/⟧" "⟦F:Mozilla/5.0 (X11; Linux x86_64)⟧" ⟦F:43⟧ "⟦F:web-secure@kubernetescrd⟧" "⟦F:http://10.42.2.3:3000⟧" ⟦F:12ms⟧
⟦F:10.42.0.9⟧ - ⟦F:-⟧ [⟦S:12/Mar/2024:14:22:05 +0000⟧] "⟦F:GET⟧ ⟦F:/nowhere⟧ ⟦F:HTTP/1.1⟧" ⟦F:404⟧ ⟦F:19⟧ "⟦F:-⟧" "⟦F:-⟧" ⟦F:44⟧ "⟦F:-⟧" "⟦F:-⟧" ⟦F:0ms⟧

== web server with automatic certificates, tab-separated with an optional logger
⟦S:2024/03/12 14:22:01.123⟧⇥⟦L:INFO⟧⇥⟦M:using provided configuration⇥{"config_file": "/etc/caddy/Caddyfile", "config_adapter": "caddyfile"}⟧
⟦S:2024/03/12 14:22:02.456⟧⇥⟦L:INFO⟧⇥⟦F:http.log.access⟧⇥⟦M:handled request⇥{"request": {"remote_ip": "10.0.0.9", "method": "GET", "uri": "/"}, "status": 200}⟧
⟦S:2024/03/12 14:22:05.789⟧⇥⟦L:WARN⟧⇥⟦F:tls⟧⇥⟦M:stapling OCSP⇥{"error": "no OCSP stapling for [example.com]: no OCSP server specified in certificate"}⟧
⟦S:2024/03/12 14:22:09.001⟧⇥⟦L:ERROR⟧⇥⟦F:http.log.error⟧⇥⟦M:dial tcp 10.96.0.15:8080: connect: connection refused⇥{"request": {"method": "GET", "uri": "/api"}, "duration": 0.001, "status": 502}⟧

== light web server's error log, file and line in parentheses
⟦S:2024-03-12 14:22:01⟧: (⟦F:⟦F:server.c⟧.⟦F:1513⟧⟧) ⟦M:server started (lighttpd/1.4.69)⟧
⟦S:2024-03-12 14:22:05⟧: (⟦F:⟦F:mod_openssl.c⟧.⟦F:3442⟧⟧) ⟦M:SSL: 1 error:0A000126:SSL routines::unexpected eof while reading (10.0.0.9)⟧
⟦S:2024-03-12 14:22:06⟧: (⟦F:⟦F:gw_backend.c⟧.⟦F:239⟧⟧) ⟦M:establishing connection failed: Connection refused socket: unix:/run/php-fpm.sock⟧
⟦S:2024-03-12 14:22:09⟧: (⟦F:⟦F:server.c⟧.⟦F:2013⟧⟧) ⟦M:server stopped by UID = 0 PID = 1⟧

== NFS server in user space, fields between colons
⟦S:12/03/2024 14:22:01⟧ : epoch ⟦F:65f0a1b2⟧ : ⟦F:nfs-server-0⟧ : ⟦F:⟦F:ganesha.nfsd⟧-⟦F:1⟧⟧[⟦F:main⟧] ⟦F:main⟧ :⟦F:MAIN⟧ :⟦L:EVENT⟧ :⟦M:ganesha.nfsd Starting: Ganesha Version 5.7⟧
⟦S:12/03/2024 14:22:02⟧ : epoch ⟦F:65f0a1b2⟧ : ⟦F:nfs-server-0⟧ : ⟦F:⟦F:ganesha.nfsd⟧-⟦F:1⟧⟧[⟦F:main⟧] ⟦F:nfs_Init_svc⟧ :⟦F:DISP⟧ :⟦L:CRIT⟧ :⟦M:Cannot acquire credentials for principal nfs⟧
⟦S:12/03/2024 14:22:05⟧ : epoch ⟦F:65f0a1b2⟧ : ⟦F:nfs-server-0⟧ : ⟦F:⟦F:ganesha.nfsd⟧-⟦F:1⟧⟧[⟦F:svc_12⟧] ⟦F:nfs4_op_open⟧ :⟦F:NFS4⟧ :⟦L:WARN⟧ :⟦M:open4 failed: NFS4ERR_ACCESS⟧
⟦S:12/03/2024 14:22:09⟧ : epoch ⟦F:65f0a1b2⟧ : ⟦F:nfs-server-0⟧ : ⟦F:⟦F:ganesha.nfsd⟧-⟦F:1⟧⟧[⟦F:reaper⟧] ⟦F:nfs_start_grace⟧ :⟦F:STATE⟧ :⟦L:EVENT⟧ :⟦M:NFS Server Now IN GRACE, duration 90⟧

== API gateway, pairs with a short quoted time
time=⟦S:"Mar 12 14:22:01"⟧ level=⟦L:info⟧ ⟦M:msg="Tyk API Gateway v5.2.5" prefix=main⟧
time=⟦S:"Mar 12 14:22:01"⟧ level=⟦L:info⟧ ⟦M:msg="Loading API configurations." prefix=main⟧
time=⟦S:"Mar 12 14:22:05"⟧ level=⟦L:warning⟧ ⟦M:msg="Upstream health check failed" api_id=a1b2c3 api_name=httpbin org_id=5e9d9544a1dcd60001d0ed20 prefix=host-check-mgr⟧
time=⟦S:"Mar 12 14:22:09"⟧ level=⟦L:error⟧ ⟦M:msg="http: proxy error: dial tcp 10.96.0.15:80: connect: connection refused" api_id=a1b2c3 prefix=proxy⟧

== API gateway's configuration daemon, process and thread in brackets
⟦S:2024-03-12 14:22:01⟧ ⟦F:diagd⟧ ⟦F:3.9.1⟧ [⟦F:P15TMainThread⟧] ⟦L:INFO⟧: ⟦M:AMBASSADOR_NAMESPACE default⟧
⟦S:2024-03-12 14:22:02⟧ ⟦F:diagd⟧ ⟦F:3.9.1⟧ [⟦F:P15TAEW⟧] ⟦L:INFO⟧: ⟦M:EnvoyConfig: Generating V3⟧
⟦S:2024-03-12 14:22:05⟧ ⟦F:diagd⟧ ⟦F:3.9.1⟧ [⟦F:P15TAEW⟧] ⟦L:WARNING⟧: ⟦M:Mapping web.default: no service found⟧
⟦S:2024-03-12 14:22:09⟧ ⟦F:diagd⟧ ⟦F:3.9.1⟧ [⟦F:P15TMainThread⟧] ⟦L:ERROR⟧: ⟦M:could not reconfigure: timed out⟧

== log shipping agent, a thread id and name in brackets
⟦S:03-12-2024 14:22:01.123 +0000⟧ ⟦L:INFO⟧  ⟦F:TailReader⟧ [⟦F:⟦F:12345⟧ ⟦F:tailreader0⟧⟧] - ⟦M:Batch input finished reading file='/var/log/app.log'⟧
⟦S:03-12-2024 14:22:05.456 +0000⟧ ⟦L:WARN⟧  ⟦F:TcpOutputProc⟧ [⟦F:⟦F:4821⟧ ⟦F:parsing⟧⟧] - ⟦M:The TCP output processor has paused the data flow.⟧
⟦S:03-12-2024 14:22:09.789 +0000⟧ ⟦L:ERROR⟧ ⟦F:TcpOutputFd⟧ [⟦F:⟦F:4822⟧ ⟦F:TcpOutEloop⟧⟧] - ⟦M:Connection to host=10.0.0.20:9997 failed⟧
⟦S:03-12-2024 14:22:10.001 +0000⟧ ⟦L:INFO⟧  ⟦F:ServerConfig⟧ [⟦F:⟦F:0⟧ ⟦F:MainThread⟧⟧] - ⟦M:Found no hostname options in server.conf. Will attempt to use default for now.⟧

== monitoring agent, fields between pipes and the caller in parentheses
⟦S:2024-03-12 14:22:01 UTC⟧ | ⟦F:CORE⟧ | ⟦L:INFO⟧ | (⟦F:⟦F:pkg/collector/runner/runner.go⟧:⟦F:327⟧ in ⟦F:work⟧⟧) | ⟦M:check:cpu | Done running check⟧
⟦S:2024-03-12 14:22:05 UTC⟧ | ⟦F:CORE⟧ | ⟦L:WARN⟧ | (⟦F:⟦F:pkg/util/kubernetes/kubelet/kubelet.go⟧:⟦F:102⟧ in ⟦F:checkConnections⟧⟧) | ⟦M:Couldn't connect to the kubelet: Get "https://10.0.0.5:10250/pods": x509: certificate signed by unknown authority⟧
⟦S:2024-03-12 14:22:09 UTC⟧ | ⟦F:TRACE⟧ | ⟦L:ERROR⟧ | (⟦F:⟦F:pkg/trace/api/api.go⟧:⟦F:478⟧ in ⟦F:handleTraces⟧⟧) | ⟦M:Cannot decode v0.5 traces payload: msgp: attempted to decode type "nil" with method for "array"⟧
⟦S:2024-03-12 14:22:10 UTC⟧ | ⟦F:PROCESS⟧ | ⟦L:DEBUG⟧ | (⟦F:⟦F:pkg/process/checks/container.go⟧:⟦F:87⟧ in ⟦F:Run⟧⟧) | ⟦M:collected 12 containers⟧

== monitoring agent, the pid and a compact stamp glued by colons
    ⟦F:12⟧:⟦S:20240312:142201.123⟧ ⟦M:Starting Zabbix Agent [web-01]. Zabbix 6.4.12 (revision 1a2b3c4).⟧
    ⟦F:12⟧:⟦S:20240312:142201.456⟧ ⟦M:**** Enabled features ****⟧
    ⟦F:27⟧:⟦S:20240312:142205.789⟧ ⟦M:active check configuration update from [zabbix-server:10051] started to fail (cannot connect to [[zabbix-server]:10051]: [111] Connection refused)⟧
  ⟦F:1234⟧:⟦S:20240312:142209.001⟧ ⟦M:no active checks on server [zabbix-server:10051]: host [web-01] not found⟧

== monitoring server's event log, epoch stamps in brackets
[⟦S:1710253321⟧] ⟦F:SERVICE ALERT⟧: ⟦M:web-01;HTTP;CRITICAL;SOFT;1;Connection refused⟧
[⟦S:1710253322⟧] ⟦F:HOST ALERT⟧: ⟦M:db-01;DOWN;SOFT;1;PING CRITICAL - Packet loss = 100%⟧
[⟦S:1710253330⟧] ⟦F:SERVICE NOTIFICATION⟧: ⟦M:admin;web-01;HTTP;CRITICAL;notify-service-by-email;Connection refused⟧
[⟦S:1710253400⟧] ⟦M:Auto-save of retention data completed successfully.⟧

== log management server, a colon after the padded level
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧ : ⟦F:org.graylog2.bootstrap.ServerBootstrap⟧ - ⟦M:Graylog server up and running.⟧
⟦S:2024-03-12 14:22:02,456⟧ ⟦L:INFO⟧ : ⟦F:org.graylog2.inputs.InputStateListener⟧ - ⟦M:Input [GELF UDP/5f1a2b3c4d5e6f7a8b9c0d1e] is now RUNNING⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARN⟧ : ⟦F:org.graylog2.shared.buffers.InputBufferImpl⟧ - ⟦M:Unable to process event RawMessageEvent{raw=null}⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧: ⟦F:org.graylog2.indexer.messages.ChunkedBulkIndexer⟧ - ⟦M:Failed to index [12] messages. Please check the index error log in your web interface for the reason.⟧

== MQTT broker on the JVM, a dash after the level
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧  - ⟦M:Starting HiveMQ Community Edition Server⟧
⟦S:2024-03-12 14:22:02,456⟧ ⟦L:INFO⟧  - ⟦M:Started TCP Listener on address 0.0.0.0 and on port 1883⟧
⟦S:2024-03-12 14:22:05,789⟧ ⟦L:WARN⟧  - ⟦M:The configured maximum qos (3) is not valid. It was set to 2 instead.⟧
⟦S:2024-03-12 14:22:09,001⟧ ⟦L:ERROR⟧ - ⟦M:Could not read the configuration file /opt/hivemq/conf/config.xml. Using default config⟧

== Erlang logging library, the process and its module, function and line
⟦S:2024-03-12 14:22:01.123⟧ [⟦L:info⟧] <⟦F:0.230.0⟧>@⟦F:⟦F:vmq_server_app⟧:⟦F:start⟧:⟦F:17⟧⟧ ⟦M:Starting VerneMQ⟧
⟦S:2024-03-12 14:22:05.456⟧ [⟦L:warning⟧] <⟦F:0.1234.0⟧>@⟦F:⟦F:vmq_mqtt_fsm⟧:⟦F:connect⟧:⟦F:545⟧⟧ ⟦M:can't authenticate client {[],<<"sensor-7">>} from 10.0.0.9:51514 due to error⟧
⟦S:2024-03-12 14:22:09.789⟧ [⟦L:error⟧] <⟦F:0.456.0⟧>@⟦F:⟦F:vmq_cluster_node⟧:⟦F:connect⟧:⟦F:274⟧⟧ ⟦M:can't connect to cluster node 'VerneMQ@vernemq-1' due to econnrefused⟧
⟦S:2024-03-12 14:22:10.001⟧ [⟦L:info⟧] <⟦F:0.7.0⟧> ⟦M:Application vmq_server started on node 'VerneMQ@vernemq-0'⟧

== in-memory computing platform, every header field in brackets
[⟦S:14:22:01,123⟧][⟦L:INFO⟧][⟦F:main⟧][⟦F:IgniteKernal⟧] ⟦M:Config URL: file:/opt/ignite/config/node.xml⟧
[⟦S:14:22:02,456⟧][⟦L:INFO⟧][⟦F:main⟧][⟦F:GridDiscoveryManager⟧] ⟦M:Topology snapshot [ver=1, locNode=1a2b3c4d, servers=1, clients=0, state=ACTIVE, CPUs=8, offheap=3.2GB, heap=1.0GB]⟧
[⟦S:14:22:05,789⟧][⟦L:WARNING⟧][⟦F:tcp-disco-msg-worker-[crd]-#2%ignite%⟧][⟦F:TcpDiscoverySpi⟧] ⟦M:Node FAILED: TcpDiscoveryNode [id=1a2b3c4d-0000-0000-0000-000000000001, addrs=[10.244.1.7]]⟧
[⟦S:14:22:09,001⟧][⟦L:SEVERE⟧][⟦F:exchange-worker-#61%ignite%⟧][⟦F:GridDhtPartitionsExchangeFuture⟧] ⟦M:Failed to reinitialize local partitions (rebalancing will be stopped)⟧

== analytics database, threads with brackets in their names
⟦S:2024-03-12T14:22:01,123⟧ ⟦L:INFO⟧ [⟦F:main⟧] ⟦F:org.apache.druid.cli.CliBroker⟧ - ⟦M:Starting up with processors [8], memory [4,294,967,296], maxMemory [1,073,741,824].⟧
⟦S:2024-03-12T14:22:05,456⟧ ⟦L:WARN⟧ [⟦F:qtp1234567-123⟧] ⟦F:org.apache.druid.server.QueryResultPusher⟧ - ⟦M:Query timeout, cancelling pending results [a1b2c3d4-e5f6-7a8b-9c0d-e1f2a3b4c5d6]⟧
⟦S:2024-03-12T14:22:09,789⟧ ⟦L:ERROR⟧ [⟦F:MonitorScheduler-0⟧] ⟦F:org.apache.druid.java.util.metrics.MonitorScheduler⟧ - ⟦M:Exception while running monitor⟧
⟦S:2024-03-12T14:22:10,001⟧ ⟦L:INFO⟧ [⟦F:NodeRoleWatcher[COORDINATOR]⟧] ⟦F:org.apache.druid.discovery.BaseNodeRoleWatcher⟧ - ⟦M:Node [http://druid-coordinator-0:8081] of role [coordinator] detected.⟧

== data flow engine, no dash before the message
⟦S:2024-03-12 14:22:01,123⟧ ⟦L:INFO⟧ [⟦F:main⟧] ⟦F:org.apache.nifi.NiFi⟧ ⟦M:Controller initialization took 12345678 nanoseconds (12 seconds).⟧
⟦S:2024-03-12 14:22:05,456⟧ ⟦L:WARN⟧ [⟦F:Timer-Driven Process Thread-3⟧] ⟦F:o.a.n.p.standard.InvokeHTTP⟧ ⟦M:InvokeHTTP[id=1a2b3c4d-0123-1000-ffff-ffffa1b2c3d4] Request Processing failed⟧
⟦S:2024-03-12 14:22:09,789⟧ ⟦L:ERROR⟧ [⟦F:Timer-Driven Process Thread-7⟧] ⟦F:o.a.nifi.processors.standard.PutSQL⟧ ⟦M:PutSQL[id=2b3c4d5e-0123-1000-ffff-ffffb2c3d4e5] Failed to update database⟧
⟦S:2024-03-12 14:22:10,001⟧ ⟦L:INFO⟧ [⟦F:Cleanup Archive for default⟧] ⟦F:o.a.n.c.repository.FileSystemRepository⟧ ⟦M:Successfully deleted 0 files (0 bytes) from archive⟧

== remote desktop gateway daemon, a tab after the level
⟦F:⟦F:guacd⟧[⟦F:7⟧]⟧: ⟦L:INFO⟧:⇥⟦M:Guacamole proxy daemon (guacd) version 1.5.4 started⟧
⟦F:⟦F:guacd⟧[⟦F:7⟧]⟧: ⟦L:INFO⟧:⇥⟦M:Listening on host 0.0.0.0, port 4822⟧
⟦F:⟦F:guacd⟧[⟦F:42⟧]⟧: ⟦L:INFO⟧:⇥⟦M:Creating new client for protocol "rdp"⟧
⟦F:⟦F:guacd⟧[⟦F:42⟧]⟧: ⟦L:WARNING⟧:⇥⟦M:Unable to connect to RDP server.⟧
⟦F:⟦F:guacd⟧[⟦F:42⟧]⟧: ⟦L:ERROR⟧:⇥⟦M:Connection closed.⟧

== JVM unified logging, stamp, uptime, level and tags in brackets
[⟦S:2024-03-12T14:22:01.123+0000⟧][⟦F:0.012s⟧][⟦L:info⟧][⟦F:gc⟧] ⟦M:Using G1⟧
[⟦S:2024-03-12T14:22:01.456+0000⟧][⟦F:0.345s⟧][⟦L:info⟧][⟦F:gc,init⟧] ⟦M:Heap Region Size: 1M⟧
[⟦S:2024-03-12T14:22:05.789+0000⟧][⟦F:4.678s⟧][⟦L:info⟧][⟦F:gc⟧] ⟦M:GC(0) Pause Young (Normal) (G1 Evacuation Pause) 24M->3M(256M) 3.456ms⟧
[⟦S:2024-03-12T14:22:09.001+0000⟧][⟦F:7.890s⟧][⟦L:warning⟧][⟦F:gc,alloc⟧] ⟦M:main: Retried waiting for GCLocker too often allocating 256 words⟧

== continuous delivery controller, pairs after a quoted time
time=⟦S:"2024-03-12T14:22:01Z"⟧ level=⟦L:info⟧ ⟦M:msg="Reconciliation completed" application=argocd/guestbook dedup_ms=0 dest-name= dest-namespace=default dest-server="https://kubernetes.default.svc" fields.level=1 time_ms=123⟧
time=⟦S:"2024-03-12T14:22:02Z"⟧ level=⟦L:info⟧ ⟦M:msg="Refreshing app status (normal refresh requested)" application=argocd/guestbook⟧
time=⟦S:"2024-03-12T14:22:05Z"⟧ level=⟦L:warning⟧ ⟦M:msg="Failed to get cached managed resources for tree reconciliation, fall back to full reconciliation" application=argocd/guestbook⟧
time=⟦S:"2024-03-12T14:22:09Z"⟧ level=⟦L:error⟧ ⟦M:msg="Failed to sync" application=argocd/web error="one or more objects failed to apply"⟧

== template renderer for a service catalogue, the component in parentheses
⟦S:2024-03-12T14:22:01.123Z⟧ [⟦L:INFO⟧] (⟦F:runner⟧) ⟦M:creating watcher⟧
⟦S:2024-03-12T14:22:01.234Z⟧ [⟦L:INFO⟧] (⟦F:runner⟧) ⟦M:starting⟧
⟦S:2024-03-12T14:22:05.345Z⟧ [⟦L:WARN⟧] (⟦F:view⟧) ⟦M:vault.read(secret/data/app): vault.read(secret/data/app): Error making API request. Code: 403. Errors: permission denied (retry attempt 1 after "250ms")⟧
⟦S:2024-03-12T14:22:09.456Z⟧ [⟦L:ERR⟧] (⟦F:cli⟧) ⟦M:1 error occurred: template: config.tmpl:3: function "secert" not defined⟧

== chat homeserver, dashes between many fields
⟦S:2024-03-12 14:22:01,123⟧ - ⟦F:synapse.app.homeserver⟧ - ⟦F:375⟧ - ⟦L:INFO⟧ - ⟦F:main⟧ - ⟦M:Synapse now listening on TCP port 8008⟧
⟦S:2024-03-12 14:22:02,456⟧ - ⟦F:synapse.access.http.8008⟧ - ⟦F:465⟧ - ⟦L:INFO⟧ - ⟦F:GET-1234⟧ - ⟦M:10.0.0.9 - 8008 - {@alice:example.com} Processed request: 0.012sec/0.000sec (0.004sec, 0.000sec) (0.001sec/0.002sec/2) 512B 200 "GET /_matrix/client/v3/sync HTTP/1.1" "Element/1.11" [0 dbevts]⟧
⟦S:2024-03-12 14:22:05,789⟧ - ⟦F:synapse.http.matrixfederationclient⟧ - ⟦F:753⟧ - ⟦L:WARNING⟧ - ⟦F:federation_transaction_transmission_loop-12⟧ - ⟦M:{PUT-O-7} [matrix.example.org] Request failed: PUT matrix-federation://matrix.example.org/_matrix/federation/v1/send/1710253325: TimeoutError⟧
⟦S:2024-03-12 14:22:09,001⟧ - ⟦F:synapse.storage.txn⟧ - ⟦F:708⟧ - ⟦L:ERROR⟧ - ⟦F:persist_events-3⟧ - ⟦M:[TXN FAIL] {persist_events-3} could not serialize access due to concurrent update⟧

== home automation server, the thread in parentheses and the logger in brackets
⟦S:2024-03-12 14:22:01.123⟧ ⟦L:INFO⟧ (⟦F:MainThread⟧) [⟦F:homeassistant.setup⟧] ⟦M:Setting up http⟧
⟦S:2024-03-12 14:22:02.456⟧ ⟦L:INFO⟧ (⟦F:SyncWorker_3⟧) [⟦F:homeassistant.loader⟧] ⟦M:Loaded mqtt from homeassistant.components.mqtt⟧
⟦S:2024-03-12 14:22:05.789⟧ ⟦L:WARNING⟧ (⟦F:MainThread⟧) [⟦F:homeassistant.components.http.ban⟧] ⟦M:Login attempt or request with invalid authentication from 10.0.0.9 (10.0.0.9). Requested URL: '/api/'.⟧
⟦S:2024-03-12 14:22:09.001⟧ ⟦L:ERROR⟧ (⟦F:MainThread⟧) [⟦F:homeassistant.components.mqtt.client⟧] ⟦M:Failed to connect to MQTT server due to exception: [Errno 111] Connection refused⟧

== Zigbee bridge, the program glued to its level
Zigbee2MQTT:⟦L:info⟧  ⟦S:2024-03-12 14:22:01⟧: ⟦M:Logging to console and directory: '/app/data/log/2024-03-12.14-22-01' filename: log.txt⟧
Zigbee2MQTT:⟦L:info⟧  ⟦S:2024-03-12 14:22:02⟧: ⟦M:Starting Zigbee2MQTT version 1.36.0 (commit #1a2b3c4)⟧
Zigbee2MQTT:⟦L:warn⟧  ⟦S:2024-03-12 14:22:05⟧: ⟦M:Failed to ping 'kitchen_plug' (attempt 1/2)⟧
Zigbee2MQTT:⟦L:error⟧ ⟦S:2024-03-12 14:22:09⟧: ⟦M:MQTT failed to connect, exiting...⟧

== media server, the thread number after a short level
[⟦S:14:22:01⟧] [⟦L:INF⟧] [⟦F:1⟧] ⟦F:Main⟧: ⟦M:Jellyfin version: 10.8.13⟧
[⟦S:14:22:02⟧] [⟦L:INF⟧] [⟦F:1⟧] ⟦F:Emby.Server.Implementations.ApplicationHost⟧: ⟦M:Program data path: /config⟧
[⟦S:14:22:05⟧] [⟦L:WRN⟧] [⟦F:12⟧] ⟦F:Jellyfin.Server.Middleware.ResponseTimeMiddleware⟧: ⟦M:Slow HTTP Response from http://media.example.com/Items to 10.0.0.9 in 0:00:02.5123456 with Status Code 200⟧
[⟦S:14:22:09⟧] [⟦L:ERR⟧] [⟦F:7⟧] ⟦F:MediaBrowser.MediaEncoding.Transcoding.TranscodeManager⟧: ⟦M:FFmpeg exited with code 1⟧

== password manager server, stamp, target and level glued in brackets
[⟦S:2024-03-12 14:22:01.123⟧][⟦F:start⟧][⟦L:INFO⟧] ⟦M:Rocket has launched from http://0.0.0.0:80⟧
[⟦S:2024-03-12 14:22:05.456⟧][⟦F:vaultwarden::api::identity⟧][⟦L:INFO⟧] ⟦M:User alice@example.com logged in successfully. IP: 10.0.0.9⟧
[⟦S:2024-03-12 14:22:09.789⟧][⟦F:vaultwarden::api::identity⟧][⟦L:ERROR⟧] ⟦M:Username or password is incorrect. Try again. IP: 10.0.0.7. Username: bob@example.com.⟧
[⟦S:2024-03-12 14:22:10.001⟧][⟦F:request⟧][⟦L:INFO⟧] ⟦M:POST /identity/connect/token⟧

== file synchronisation daemon, a device id first
[⟦F:ABCDE⟧] ⟦S:2024/03/12 14:22:01⟧ ⟦L:INFO⟧: ⟦M:syncthing v1.27.4 "Gold Grasshopper" (go1.21.8 linux-amd64) builder@github.syncthing.net 2024-03-05 11:22:33 UTC⟧
[⟦F:ABCDE⟧] ⟦S:2024/03/12 14:22:02⟧ ⟦L:INFO⟧: ⟦M:My ID: ABCDEFG-HIJKLMN-OPQRSTU-VWXYZ23-4567ABC-DEFGHIJ-KLMNOPQ-RSTUVWX⟧
[⟦F:ABCDE⟧] ⟦S:2024/03/12 14:22:05⟧ ⟦L:WARNING⟧: ⟦M:Failed to exchange Hello messages with FGHIJ at 10.0.0.9:22000-10.0.0.5:22000/tcp-client/TLS1.3-TLS_AES_128_GCM_SHA256: i/o timeout⟧
[⟦F:ABCDE⟧] ⟦S:2024/03/12 14:22:09⟧ ⟦L:INFO⟧: ⟦M:Established secure connection to FGHIJ at 10.0.0.5:22000-10.0.0.9:51514/tcp-server/TLS1.3-TLS_AES_128_GCM_SHA256⟧

== uptime monitor, a component in brackets before the level
⟦S:2024-03-12T14:22:01+00:00⟧ [⟦F:SERVER⟧] ⟦L:INFO⟧: ⟦M:Welcome to Uptime Kuma⟧
⟦S:2024-03-12T14:22:02+00:00⟧ [⟦F:DB⟧] ⟦L:INFO⟧: ⟦M:Connected to the database⟧
⟦S:2024-03-12T14:22:05+00:00⟧ [⟦F:MONITOR⟧] ⟦L:WARN⟧: ⟦M:Monitor #3 'shop': Failing: Request failed with status code 503 | Interval: 60 seconds | Type: http | Down Count: 0 | Resend Interval: 0⟧
⟦S:2024-03-12T14:22:09+00:00⟧ [⟦F:NOTIFICATION⟧] ⟦L:ERROR⟧: ⟦M:Cannot send notification to mail: connect ECONNREFUSED 10.96.0.25:587⟧
)corpus";
